// The one table of image containers: every extension it reads is one the help text, the manual,
// the README and the bash completion name, so that none of them lists another set.
#include <gtest/gtest.h>

#include <string>

#include "doubles/host_files.h"
#include "platform/image/disk_image.h"

namespace qiv {
namespace {

std::string Read(const std::string& rel) {
  return testing::Slurp(testing::SourceDir() + "/" + rel);
}

TEST(ContainerTable, EveryExtensionIsNamedWhereUsersLook) {
  const std::string readme = Read("README.md"), man = Read("docs/man/qiv98.1"),
                    completion = Read("contrib/completions/qiv98.bash");
  ASSERT_FALSE(readme.empty() || man.empty() || completion.empty());
  for (const ContainerFormat& f : ContainerFormats()) {
    std::string_view exts(f.extensions);
    while (!exts.empty()) {
      const std::size_t sp = exts.find(' ');
      const std::string ext(exts.substr(0, sp));
      SCOPED_TRACE(ext);
      EXPECT_TRUE(HasImageExtension("LOGS." + ext));
      EXPECT_NE(readme.find("`." + ext + "`"), std::string::npos) << "README";
      EXPECT_TRUE(man.find(".BR ." + ext + " ") != std::string::npos ||
                  man.find(".RB ( ." + ext + " ") != std::string::npos)
          << "manual";
      EXPECT_TRUE(completion.find("*." + ext + "|") != std::string::npos ||
                  completion.find("*." + ext + ")") != std::string::npos)
          << "completion";
      exts.remove_prefix(sp == std::string_view::npos ? exts.size() : sp + 1);
    }
    EXPECT_NE(readme.find(f.name), std::string::npos) << f.name;
  }
  EXPECT_FALSE(HasImageExtension("notes.txt"));
}

}  // namespace
}  // namespace qiv
