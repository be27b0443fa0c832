// The index of --grep: the same hits as the scan for fixed strings of any length, used only while
// every file searched is fresh, and a database that cannot be trusted never used and made again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/grep_fixture.h"
#include "search/index.h"

namespace qiv {
namespace {

using testing::Grep;
using testing::GrepRun;
using testing::Sj;

struct IndexFixture : ::testing::Test {
  IndexFixture() {
    char tmpl[] = "/tmp/qiv98-index-test.XXXXXX";
    dir = ::mkdtemp(tmpl);
    place.dir = dir + "/qiv98";
    place.drive_identity = [](char letter) { return std::string("memory ") + letter; };
    dos.AddDrive('A');
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        Sj("ソ"),   Sj("表"),   "\\",         "A",        "b",      "\x85\x60",
        "\x87\x40", "\x87\x90", Sj("≒"),      "\xBF",     Sj("亜"), "\x88\x88",
        "@",        Sj("Ａ"),   Sj("会議室"), Sj("雑談"), " ",      "x"};
    for (int f = 1; f <= 3; ++f) {
      std::string text;
      // Enough lines for several blocks.
      for (int line = 0; line < 1500; ++line) {
        const std::size_t n = rng() % 14;
        for (std::size_t k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
        text += "\r\n";
      }
      dos.AddFile("A:\\LOG\\H\\H_" + std::to_string(f), text, 0x1234 + static_cast<unsigned>(f));
    }
    dos.AddFile("A:\\LOG\\G\\G~B", Sj("掲示板の雑談\r\n"), 0x2000);
    // A file in UTF-8, with letters whose case forms are more than an upper and a lower one.
    dos.AddFile("A:\\LOG\\H\\H_4",
                "plain st and STR\r\n\u212Aelvin, \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3\r\n"
                "\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2 and long \u017Ftra\u00DFe\r\n",
                0x3000);
    dos.AddFile("A:\\LOG\\H\\H_5", "just st and str in small letters \u00E9\r\n", 0x3000);
  }
  ~IndexFixture() override { std::filesystem::remove_all(dir); }

  int Build(std::size_t held_bytes = kIndexHeldBytes) {
    const int out = ::memfd_create("index-out", 0);
    const int err = ::memfd_create("index-err", 0);
    const int status = BuildIndex(dos, {"A:\\LOG"}, place, 2, false, out, err, held_bytes);
    ::close(out);
    ::close(err);
    return status;
  }

  // Whether the search read files through (a scan), not only the index's blocks at their offsets.
  bool ReadsFiles(const std::vector<std::string>& args) {
    dos.stream_reads = 0;
    Grep(dos, args, {"A:\\LOG"}, &place);
    return dos.stream_reads > 0;
  }

  std::vector<std::string> Databases() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(place.dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir;
  IndexPlace place;
  MemoryDos dos;
};

TEST_F(IndexFixture, GivesTheHitsOfTheScanForEveryFixedString) {
  ASSERT_EQ(Build(), 0);
  const std::vector<std::string> patterns = {
      "ソ",         "\\",     "表",          "A",    "AB",     "A@",       "①",   "≒",  "ｿ",
      "亜",         "@",      "会",          "会議", "会議室", "議室雑談", "x x", "Ab", "ＡA",
      "雑談会議室", "掲示板", "none at all", "ſt",   "ſtr",    "kel",      "ος",  "ΣΟΣ"};
  for (const std::string& p : patterns) {
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"-i"}, {"-w"}, {"-c"}}) {
      std::vector<std::string> args = extra;
      args.insert(args.end(), {"-F", p});
      std::vector<std::string> scan = args;
      scan.insert(scan.begin(), "--no-index");
      const GrepRun indexed = Grep(dos, args, {"A:\\LOG"}, &place);
      const GrepRun scanned = Grep(dos, scan, {"A:\\LOG"}, &place);
      EXPECT_EQ(indexed.out, scanned.out) << p << " " << (extra.empty() ? "" : extra[0]);
      EXPECT_EQ(indexed.status, scanned.status) << p;
    }
  }
  // And it is the index that answered.
  EXPECT_FALSE(ReadsFiles({"-F", "会議室"}));
  EXPECT_FALSE(ReadsFiles({"-F", "会"}));
  EXPECT_FALSE(ReadsFiles({"-F", "雑談会議室"}));
  EXPECT_FALSE(ReadsFiles({"-i", "-F", "Ab\\xAb"}));
  EXPECT_TRUE(ReadsFiles({"--no-index", "-F", "会議室"}));
  EXPECT_TRUE(ReadsFiles({"会議室"}));           // a regular expression scans
  EXPECT_TRUE(ReadsFiles({"-C1", "-F", "会"}));  // so does context
}

TEST_F(IndexFixture, AFileChangedSinceMakesTheSearchScanUntilTheIndexIsUpdated) {
  ASSERT_EQ(Build(), 0);
  dos.AddFile("A:\\LOG\\G\\G~B", Sj("掲示板の雑談\r\n新しい雑談\r\n"), 0x2002);
  EXPECT_TRUE(ReadsFiles({"-F", "雑談"}));
  EXPECT_EQ(Grep(dos, {"-F", "新しい"}, {"A:\\LOG"}, &place).out, "A:\\LOG\\G\\G~B:2:新しい雑談\n");
  ASSERT_EQ(Build(), 0);
  EXPECT_FALSE(ReadsFiles({"-F", "雑談"}));
  EXPECT_EQ(Grep(dos, {"-F", "新しい"}, {"A:\\LOG"}, &place).out, "A:\\LOG\\G\\G~B:2:新しい雑談\n");
}

// Every row of a database's tables, in order.
std::vector<std::string> Rows(const std::string& db) {
  sqlite3* d = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> rows;
  for (const auto& [table, columns] :
       {std::pair{"meta", 2}, {"files", 5}, {"blocks", 5}, {"chars", 2}, {"grams", 2}}) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(d, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row = table;
      for (int c = 0; c < columns; ++c) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, c));
        row += '|' + std::string(bytes ? bytes : "", sqlite3_column_bytes(st, c));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(d);
  return rows;
}

TEST_F(IndexFixture, ListsThatPassTheBytesHeldAreSpilledAndMadeTheSame) {
  // A directory of some 70 blocks, so that the lists spilled are many and are merged again.
  std::string large;
  for (int line = 0; large.size() < 70 * 16 * 1024; ++line) {
    large += Sj("会議室の雑談") + std::to_string(line * 7919 % 100003) + Sj("番、表") +
             std::to_string(line) + "\r\n";
  }
  dos.AddFile("A:\\LOG\\K\\K_1", large, 0x5000);
  ASSERT_EQ(Build(), 0);
  const std::vector<std::string> dbs = Databases();
  std::vector<std::vector<std::string>> expected;
  for (const std::string& db : dbs) expected.push_back(Rows(db));
  ASSERT_GT(expected[0].size() + expected[1].size(), 20u);
  // A few bytes held: every run of trigrams and every block's characters go to the spill file.
  std::filesystem::remove_all(place.dir);
  ASSERT_EQ(Build(64), 0);
  ASSERT_EQ(Databases(), dbs);
  for (std::size_t i = 0; i < dbs.size(); ++i) EXPECT_EQ(Rows(dbs[i]), expected[i]) << dbs[i];
}

TEST_F(IndexFixture, AFailedBuildLeavesNothingBehind) {
  ASSERT_EQ(Build(), 0);
  const std::vector<std::string> dbs = Databases();
  std::vector<std::vector<std::string>> kept;
  for (const std::string& db : dbs) kept.push_back(Rows(db));
  // A file changed, and a file of its directory that cannot be read to its end: the build fails
  // after lists were spilled, and the cache holds the databases it held, as they were.
  dos.AddFile("A:\\LOG\\H\\H_5", "changed\r\n", 0x4000);
  dos.FailReadAfter("A:\\LOG\\H\\H_3", 5000);
  EXPECT_EQ(Build(64), 2);
  ASSERT_EQ(Databases(), dbs);
  for (std::size_t i = 0; i < dbs.size(); ++i) EXPECT_EQ(Rows(dbs[i]), kept[i]) << dbs[i];
  // What a build ended by a signal left: removed by the next build (which fails too, the file
  // still unreadable) once its process is gone and it is old; not while it may still be written,
  // nor what is not of a build.
  const std::string stale = place.dir + "/0123456789abcdef.db.new999999999";
  const std::string recent = place.dir + "/fedcba9876543210.db.new999999998";
  const std::string other = place.dir + "/0123456789abcdef.db.newer";
  for (const std::string& f : {stale, recent, other}) std::ofstream(f) << "half made";
  for (const std::string& f : {stale, other}) {
    std::filesystem::last_write_time(
        f, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  EXPECT_EQ(Build(), 2);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(IndexFixture, ADatabaseThatCannotBeTrustedIsNotUsedAndIsMadeAgain) {
  ASSERT_EQ(Build(), 0);
  const std::vector<std::string> dbs = Databases();
  ASSERT_EQ(dbs.size(), 2u);
  const std::string before = Grep(dos, {"-F", "雑談"}, {"A:\\LOG"}, &place).out;
  for (const std::string_view damage : {"garbage", "version", "truncated", "block"}) {
    SCOPED_TRACE(std::string(damage));
    for (const std::string& db : dbs) {
      std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
      if (damage == "block") {
        // A block said to lie beyond its file (or to be larger than a read buffer).
        f.close();
        sqlite3* d = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(d, "UPDATE blocks SET length = 1 << 30", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(d);
      } else if (damage == "garbage") {
        f.seekp(0);
        f << "this is not a database at all";
      } else if (damage == "version") {
        f.seekp(60);  // the user version in the database header
        f.put(0).put(0).put(0).put(9);
      } else {
        f.close();
        std::filesystem::resize_file(db, 4096);
      }
    }
    EXPECT_TRUE(ReadsFiles({"-F", "雑談"}));
    EXPECT_EQ(Grep(dos, {"-F", "雑談"}, {"A:\\LOG"}, &place).out, before);
    ASSERT_EQ(Build(), 0);
    EXPECT_FALSE(ReadsFiles({"-F", "雑談"}));
    EXPECT_EQ(Grep(dos, {"-F", "雑談"}, {"A:\\LOG"}, &place).out, before);
  }
  // A database made for another drive is not this drive's.
  place.drive_identity = [](char) { return std::string("another mount"); };
  EXPECT_TRUE(ReadsFiles({"-F", "雑談"}));
}

}  // namespace
}  // namespace qiv
