/*
 * Runs CatFiles on real files in a temporary host directory and checks the bytes it writes. A
 * case's input goes to "in", CatFiles writes to a descriptor opened on "out", and that file is
 * read back. The expected texts are UTF-8, whether the input was Shift-JIS or UTF-8.
 */
#include "control/cat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "doubles/host_files.h"
#include "platform/host_dir.h"

namespace qiv {
namespace {

using testing::HostDir;
using testing::Slurp;

// What --cat writes for a file holding `bytes`.
std::string Cat(const HostDir& t, const std::string& bytes) {
  t.File("in", bytes);
  // The cases share one directory, so O_TRUNC is needed: without it a short result would keep the
  // tail of the longer one before it.
  const int out = ::open((t / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(CatFiles({t / "in"}, false, out, 2), 0);
  ::close(out);
  return Slurp(t / "out");
}

TEST(CatFiles, TextsComeOutAsTheScreenShowsThemBlockByBlock) {
  HostDir t;
  const std::string kanji_sjis = "\x8A\xBF\x8E\x9A";  // 漢字
  const std::string kanji_utf8 = "\xE6\xBC\xA2\xE5\xAD\x97";
  const std::string far_ascii(200 * 1024, 'a');  // past any block and the window
  // With 64 * 1024 - 1 letters in front, the kanji's first byte has offset 65535 and its second
  // 65536, the two sides of a 64 KB boundary.
  struct Case {
    const char* label;
    std::string in;
    std::string want;
  } cases[] = {
      {"Shift-JIS", "x" + kanji_sjis + "\r\n", "x" + kanji_utf8 + "\n"},
      {"UTF-8 as it is", "x" + kanji_utf8 + "\n", "x" + kanji_utf8 + "\n"},
      {"the text ends at Ctrl-Z",
       "ab\x1A"
       "cd",
       "ab"},
      {"Shift-JIS after a long ASCII start", far_ascii + kanji_sjis, far_ascii + kanji_utf8},
      {"UTF-8 after a long ASCII start", far_ascii + kanji_utf8, far_ascii + kanji_utf8},
      {"a character across two blocks", std::string(64 * 1024 - 1, 'a') + kanji_sjis,
       std::string(64 * 1024 - 1, 'a') + kanji_utf8},
      {"UTF-8 for a window, then not", kanji_utf8 + far_ascii + kanji_sjis,
       kanji_utf8 + far_ascii + kanji_utf8},
  };
  for (const Case& c : cases) EXPECT_TRUE(Cat(t, c.in) == c.want) << c.label;
}

}  // namespace
}  // namespace qiv
