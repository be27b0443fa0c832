// qiv98 --grep over a drive: which files are searched, how hits are named and numbered, the
// options of grep, the exit status, and files that cannot be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "search/capture_files.h"
#include "search/grep_fixture.h"

namespace qiv {
namespace {

using testing::Grep;
using testing::GrepRun;
using testing::Sj;

// A log directory with two hosts, their index files and a file that is no capture file.
struct Archive {
  Archive() {
    dos.AddDrive('A');
    dos.SetCurrent("A:\\");
    dos.AddFile("A:\\LOG\\NIFTY_",
                Sj("NIFTY 会議室一覧\r\n番号 タイトル\r\n  1  雑談会議室\r\n*12  通信ソフト\r\n"));
    dos.AddFile("A:\\LOG\\NIFTY#", Sj("番号\r\n  3  フリーソフト\r\n"));
    dos.AddFile("A:\\LOG\\NIFTY\\NIFTY_1", Sj("雑談です\r\nソフトの話\r\n雑談の続き\r\n"));
    dos.AddFile("A:\\LOG\\NIFTY\\NIFTY~2", Sj("通信ソフトの話\r\n"));
    dos.AddFile("A:\\LOG\\NIFTY\\NIFTY#3", Sj("FD.LZH ファイル管理\r\n"));
    dos.AddFile("A:\\LOG\\NIFTY\\NOTES.TXT", Sj("ソフトのメモ\r\n"));
    dos.AddFile("A:\\LOG\\PCVAN\\PCVAN~B", Sj("掲示板のソフト\r\n"));
  }
  MemoryDos dos;
};

TEST(Grep, SearchesTheCaptureFilesOfEveryHostAndNamesEachHit) {
  Archive a;
  const GrepRun r = Grep(a.dos, {"-F", "ソフト"});
  EXPECT_EQ(r.out,
            "A:\\LOG\\NIFTY\\NIFTY_1:2:ソフトの話\n"
            "A:\\LOG\\NIFTY\\NIFTY~2:1:通信ソフトの話\n"
            "A:\\LOG\\PCVAN\\PCVAN~B:1:掲示板のソフト\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A file named on the command line is searched whatever its name.
  EXPECT_EQ(Grep(a.dos, {"-F", "ソフト", Sj("A:\\LOG\\NIFTY\\NOTES.TXT")}).out,
            "A:\\LOG\\NIFTY\\NOTES.TXT:1:ソフトのメモ\n");
  // A host directory given: its own capture files.
  EXPECT_EQ(Grep(a.dos, {"-l", "ソフト", "A:\\LOG\\PCVAN"}).out, "A:\\LOG\\PCVAN\\PCVAN~B\n");
}

// With no thread to be had (the user's process limit reached), the search runs on the one
// thread it has and finds the same hits, instead of ending on an exception.
TEST(Grep, SearchesOnItsOwnThreadWhenNoOtherCanBeStarted) {
  Archive a;
  const GrepRun threaded = Grep(a.dos, {"-j", "4", "-F", "ソフト"});
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A limit of one process: for root only once it is another user (root's is not enforced).
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
    try {
      const GrepRun r = Grep(a.dos, {"-j", "4", "-F", "ソフト"});
      ::_exit(r.status == 0 && r.out == threaded.out ? 0 : 1);
    } catch (...) {
      ::_exit(2);  // the run would have ended here
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no process limit could be set";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Grep, TitlesComeFromTheIndexFilesAsTheLogPaneShowsThem) {
  Archive a;
  const GrepRun r = Grep(a.dos, {"--titles", "-F", "ソフト"});
  EXPECT_EQ(r.out,
            "A:\\LOG\\NIFTY\\NIFTY_1  NIFTY  本文    1  雑談会議室\n"
            "A:\\LOG\\NIFTY\\NIFTY_1:2:ソフトの話\n"
            "A:\\LOG\\NIFTY\\NIFTY~2  NIFTY  本文  *12  通信ソフト\n"
            "A:\\LOG\\NIFTY\\NIFTY~2:1:通信ソフトの話\n"
            "A:\\LOG\\PCVAN\\PCVAN~B  PCVAN  掲示板  ☆                          掲示板\n"
            "A:\\LOG\\PCVAN\\PCVAN~B:1:掲示板のソフト\n");
  const GrepRun j = Grep(a.dos, {"--json", "--titles", "FD"});
  EXPECT_EQ(
      j.out,
      "{\"path\":\"A:\\\\LOG\\\\NIFTY\\\\NIFTY#3\",\"line\":1,\"text\":\"FD.LZH ファイル管理\","
      "\"dir\":\"NIFTY\",\"kind\":\"library\",\"number\":3,\"title\":\"  3  フリーソフト\"}\n");
}

TEST(Grep, LinesEndAtCrLfLoneCrOrLfAndTheTextAtCtrlZ) {
  MemoryDos dos;
  dos.AddDrive('A');
  dos.AddFile("A:\\LOG\\H\\H_1", "a\r\nb\rc\nhit1\r\n\r\nhit2\x1Ahit3\r\n");
  EXPECT_EQ(Grep(dos, {"hit"}).out, "A:\\LOG\\H\\H_1:4:hit1\nA:\\LOG\\H\\H_1:6:hit2\n");
}

TEST(Grep, HitsAcrossReadsKeepTheirLineNumbers) {
  // Longer than two reads, with hits at the ends of the pieces; and a line of 3 MiB without end.
  std::string file;
  std::vector<std::size_t> expected;
  for (std::size_t line = 1; file.size() < (5u << 20); ++line) {
    const bool hit = line % 9973 == 0 || line == 1;
    file += hit ? Sj("検索語はここ") : Sj("ただの行ですソフトではない");
    if (hit) expected.push_back(line);
    file += line % 2 ? "\r\n" : "\n";
  }
  std::size_t lines = 0;
  for (char c : file) lines += c == '\n';
  file += std::string(3u << 20, 'x') + Sj("検索語");
  expected.push_back(lines + 1);
  MemoryDos dos;
  dos.AddDrive('A');
  dos.AddFile("A:\\LOG\\H\\H_1", file);
  for (const char* mode : {"-F", "-e"}) {
    SCOPED_TRACE(mode);
    const GrepRun r = Grep(dos, {mode, "検索語", "--json"});
    std::vector<std::size_t> got;
    for (std::size_t at = 0; (at = r.out.find("\"line\":", at)) != std::string::npos;) {
      got.push_back(std::stoul(r.out.substr(at + 7)));
      ++at;
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(Grep, CountsNamesMaximaAndContextAsGrepDoes) {
  MemoryDos dos;
  dos.AddDrive('A');
  dos.AddFile("A:\\LOG\\H\\H_1", "1 x\r\n2\r\n3\r\n4 x\r\n5\r\n6\r\n7\r\n8\r\n9 x\r\n");
  dos.AddFile("A:\\LOG\\H\\H_2", "none\r\n");
  EXPECT_EQ(Grep(dos, {"-c", "x"}).out, "A:\\LOG\\H\\H_1:3\nA:\\LOG\\H\\H_2:0\n");
  EXPECT_EQ(Grep(dos, {"-l", "x"}).out, "A:\\LOG\\H\\H_1\n");
  EXPECT_EQ(Grep(dos, {"-l", "-0", "x"}).out, std::string("A:\\LOG\\H\\H_1\0", 13));
  EXPECT_EQ(Grep(dos, {"-m", "2", "-N", "x"}).out, "A:\\LOG\\H\\H_1:1 x\nA:\\LOG\\H\\H_1:4 x\n");
  EXPECT_EQ(Grep(dos, {"-C1", "x"}).out,
            "A:\\LOG\\H\\H_1:1:1 x\n"
            "A:\\LOG\\H\\H_1-2-2\n"
            "A:\\LOG\\H\\H_1-3-3\n"
            "A:\\LOG\\H\\H_1:4:4 x\n"
            "A:\\LOG\\H\\H_1-5-5\n"
            "--\n"
            "A:\\LOG\\H\\H_1-8-8\n"
            "A:\\LOG\\H\\H_1:9:9 x\n");
  EXPECT_EQ(Grep(dos, {"-q", "x"}).out, "");
  EXPECT_EQ(Grep(dos, {"-q", "x"}).status, 0);
  EXPECT_EQ(Grep(dos, {"nothing"}).status, 1);
  EXPECT_EQ(Grep(dos, {"-w", "-c", "4"}).out, "A:\\LOG\\H\\H_1:1\nA:\\LOG\\H\\H_2:0\n");
}

TEST(Grep, ColourMarksNamesNumbersAndEveryMatch) {
  MemoryDos dos;
  dos.AddDrive('A');
  dos.AddFile("A:\\LOG\\H\\H_1", Sj("ソフトとソフト\r\n"));
  EXPECT_EQ(Grep(dos, {"--color=always", "-F", "ソフト"}).out,
            "\x1b[35mA:\\LOG\\H\\H_1\x1b[m\x1b[36m:\x1b[m\x1b[32m1\x1b[m\x1b[36m:\x1b[m"
            "\x1b[01;31mソフト\x1b[mと\x1b[01;31mソフト\x1b[m\n");
}

TEST(Grep, AFileThatCannotBeReadIsNamedAndTheSearchGoesOn) {
  Archive a;
  a.dos.FailOpen("A:\\LOG\\NIFTY\\NIFTY_1");
  a.dos.FailReadAfter("A:\\LOG\\NIFTY\\NIFTY~2", 3);
  const GrepRun r = Grep(a.dos, {"-F", "ソフト"});
  EXPECT_EQ(r.out, "A:\\LOG\\PCVAN\\PCVAN~B:1:掲示板のソフト\n");
  EXPECT_EQ(r.err,
            "qiv98: A:\\LOG\\NIFTY\\NIFTY_1: access denied\n"
            "qiv98: A:\\LOG\\NIFTY\\NIFTY~2: read fault\n");
  EXPECT_EQ(r.status, 2);
  const GrepRun missing = Grep(a.dos, {"x", "A:\\NOWHERE"});
  EXPECT_EQ(missing.err, "qiv98: A:\\NOWHERE: no such file or directory\n");
  EXPECT_EQ(missing.status, 2);
  const GrepRun bad = Grep(a.dos, {"("});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("the pattern is not taken"), std::string::npos);
}

// The error lines come in the order of the files, as a search of one file after the other writes
// them: a file that fails at once does not report before a long one ahead of it that fails late.
TEST(Grep, ErrorsComeInTheOrderOfTheFiles) {
  MemoryDos dos;
  dos.AddDrive('A');
  std::string big;
  while (big.size() < (4u << 20)) big += Sj("ただの行です\r\n");
  dos.AddFile("A:\\LOG\\H\\H_1", Sj("ソフト\r\n") + big);
  dos.FailReadAfter("A:\\LOG\\H\\H_1", static_cast<int>(big.size()));
  std::string want = "qiv98: A:\\LOG\\H\\H_1: read fault\n";
  for (int f = 2; f <= 6; ++f) {
    const std::string name = "A:\\LOG\\H\\H_" + std::to_string(f);
    dos.AddFile(name, Sj("ソフト\r\n"));
    dos.FailOpen(name);
    want += "qiv98: " + name + ": access denied\n";
  }
  const GrepRun r = Grep(dos, {"-j4", "-F", "ソフト"});
  EXPECT_EQ(r.out, "A:\\LOG\\H\\H_1:1:ソフト\n");
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.status, 2);
}

TEST(Grep, OptionsAreReadAsGrepUsersWriteThem) {
  GrepOptions o = ParseGrepOptions({"-inwC2", "-m3", "--color=never", "--", "-pat", "A:\\LOG"});
  EXPECT_TRUE(o.ignore_case && o.word && o.line_number);
  EXPECT_EQ(o.context_before, 2);
  EXPECT_EQ(o.context_after, 2);
  EXPECT_EQ(o.max_count, 3u);
  EXPECT_EQ(o.colour, ColourWhen::kNever);
  EXPECT_EQ(o.pattern, "-pat");
  EXPECT_EQ(o.paths, std::vector<std::string>{"A:\\LOG"});
  EXPECT_EQ(ParseGrepOptions({"-e", "-x", "-F"}).pattern, "-x");
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"-m"},
                                             {"-C", "many", "x"},
                                             {"--bogus", "x"},
                                             {"--color=sometimes", "x"},
                                             {"-Y", "x"}}) {
    EXPECT_NE(ParseGrepOptions(bad).error, "");
  }
}

TEST(CaptureFiles, NamesOfAHostDirectoryAreItsCaptureFilesOnly) {
  const std::vector<std::pair<std::string, std::pair<CaptureKind, int>>> cases = {
      {"HOST_1", {CaptureKind::kMessage, 1}},  {"HOST_A", {CaptureKind::kMessage, 10}},
      {"HOST~2", {CaptureKind::kMessage, 12}}, {"HOST&A", {CaptureKind::kTitle, 20}},
      {"HOST%3", {CaptureKind::kTitle, 3}},    {"HOST$5", {CaptureKind::kLibrary, 15}},
      {"HOST~B", {CaptureKind::kBoard, 101}},  {"HOST_L", {CaptureKind::kLibrary, 103}},
      {"HOST_0", {CaptureKind::kOther, 0}},    {"HOST.TXT", {CaptureKind::kOther, 0}},
      {"OTHER_1", {CaptureKind::kOther, 0}},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(ClassifyCaptureName("HOST", name), kind) << name;
  }
}

}  // namespace
}  // namespace qiv
