#include "platform/posix/drives_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host_dir.h"
#include "platform/posix/posix_dos_mounts.h"

namespace qiv {
namespace {

using ::testing::ElementsAre;
using testing::HostDir;
using ::testing::Pair;

TEST(DrivesFile, LinesCommentsAndMistakes) {
  struct Case {
    const char* text;
    std::vector<std::pair<char, std::string>> mounts;
    const char* error;
  } cases[] = {
      {"", {}, ""},
      {"# mine\n\n  a: /srv/pc98  \r\nB:/mnt/floppy\nA: /later wins\n",
       {{'A', "/srv/pc98"}, {'B', "/mnt/floppy"}, {'A', "/later wins"}},
       ""},
      {"C:\t~/pc98/disk.hdi#2", {{'C', "~/pc98/disk.hdi#2"}}, ""},
      {"A: /x\nA /y\n",
       {},
       "2: \"A /y\" is no mount (a line is a drive and a directory: A: /srv/pc98)"},
      {"1: /x", {}, "1: \"1: /x\" is no mount (a line is a drive and a directory: A: /srv/pc98)"},
      {"\n\nD:   \n", {}, "3: D: names no directory"},
  };
  for (const Case& c : cases) {
    const DrivesFile f = ParseDrivesFile(c.text);
    EXPECT_EQ(f.mounts, c.mounts) << c.text;
    EXPECT_EQ(f.error, c.error) << c.text;
  }
  // What --init writes reads back as the same mounts; a path a line cannot hold is left out.
  const DrivesFile back = ParseDrivesFile(
      DrivesFileText({{'A', "/srv/pc 98"}, {'B', "/bad\npath"}, {'D', "/img.hdi#2"}}));
  EXPECT_EQ(back.error, "");
  EXPECT_THAT(back.mounts, ElementsAre(Pair('A', "/srv/pc 98"), Pair('D', "/img.hdi#2")));
}

TEST(DrivesFile, ReadBeforeTheVariablesAndTheOptions) {
  HostDir t;
  for (const char* d : {"cfg", "cfg/rel", "file", "env", "opt", "home/pc98"}) t.Dir(d);
  t.File("cfg/drives", "A: " + t / "file" + "\nB: " + t / "file" + "\nD: rel\nE: ~/pc98\n");
  PosixDosConfig c =
      MakePosixDosConfig(
          {{'B', t / "opt"}},
          {"QIV98_HOME=" + t / "cfg", "QIV98_DRIVE_A=" + t / "env", "HOME=" + t / "home"}, "/", "Q")
          .value();
  EXPECT_EQ(c.drives_file, t / "cfg/drives");
  EXPECT_EQ(c.mounts['A'], t / "env");        // the variable over the file
  EXPECT_EQ(c.mounts['B'], t / "opt");        // the option over the file
  EXPECT_EQ(c.mounts['D'], t / "cfg/rel");    // relative to the file's directory
  EXPECT_EQ(c.mounts['E'], t / "home/pc98");  // ~/ is the home directory
  EXPECT_THAT(c.from_drives_file, ElementsAre('D', 'E'));
  EXPECT_EQ(c.program_drive, 'Z');
  EXPECT_EQ(c.mounts['Z'], t / "cfg");

  // No file: nothing read, nothing wrong. A line that is no mount: the run is to end on it.
  PosixDosConfig none = MakePosixDosConfig({}, {"QIV98_HOME=" + t / "file"}, "/", "Q").value();
  EXPECT_EQ(none.drives_file, "");
  t.File("file/drives", "# x\nZ /y\n");
  StatusOr<PosixDosConfig> bad = MakePosixDosConfig({}, {"QIV98_HOME=" + t / "file"}, "/", "Q");
  EXPECT_EQ(bad.status().message(),
            t / "file/drives" +
                ":2: \"Z /y\" is no mount (a line is a drive and a directory: "
                "A: /srv/pc98)");
}

}  // namespace
}  // namespace qiv
