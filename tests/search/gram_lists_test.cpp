// The trigram lists of the index: what the runs and their merge give back for every key, and the
// case folding that lets one list serve -i.
#include "search/gram_lists.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qiv {
namespace {

struct Row {
  std::uint64_t first_key;
  std::string bytes;
};

// The blocks of `key` as the query finds them: in the last row that begins at or before it.
std::vector<std::uint32_t> Find(const std::vector<Row>& rows, std::uint64_t key) {
  const Row* at = nullptr;
  for (const Row& r : rows) {
    if (r.first_key <= key) at = &r;
  }
  std::vector<std::uint32_t> blocks;
  if (at != nullptr) {
    EXPECT_TRUE(FindGram(at->bytes, at->first_key, key, blocks)) << key;
  }
  return blocks;
}

// Random pairs into lists of runs of 50 pairs, so a block's trigrams are split between runs and a
// key is in many runs; a trigram twice in one block is one entry. The truth: each key's blocks.
std::map<std::uint64_t, std::vector<std::uint32_t>> AddRandomPairs(GramLists& lists) {
  std::mt19937 rng(3);
  std::map<std::uint64_t, std::vector<std::uint32_t>> truth;
  for (std::uint32_t block = 1; block <= 400; block += 1 + static_cast<std::uint32_t>(rng() % 3)) {
    for (int n = 0; n < 20; ++n) {
      // Few keys (so lists are long), spread over the 40 bits, the largest one among them.
      const std::uint64_t key = (rng() % 97) * 0x2A0F1E3B5ull % (1ull << 40);
      const std::uint64_t k = n == 0 && block == 1 ? (1ull << 40) - 1 : key;
      lists.Add(k, block);
      std::vector<std::uint32_t>& t = truth[k];
      if (t.empty() || t.back() != block) t.push_back(block);
    }
  }
  return truth;
}

std::vector<Row> MergedRows(GramLists& lists) {
  std::vector<Row> rows;
  EXPECT_TRUE(lists.Merge(64, [&](std::uint64_t first, std::string_view bytes) {
    rows.push_back({first, std::string(bytes)});
    return true;
  }));
  return rows;
}

TEST(GramLists, TheMergedRunsGiveEveryKeyItsBlocksOnceInOrder) {
  GramLists lists(50);
  const auto truth = AddRandomPairs(lists);
  const std::vector<Row> rows = MergedRows(lists);
  ASSERT_GT(rows.size(), 3u);
  for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1].first_key, rows[i].first_key);
  for (const auto& [key, blocks] : truth) EXPECT_EQ(Find(rows, key), blocks) << key;
  EXPECT_TRUE(Find(rows, 5).empty());  // below every key, or between two
  EXPECT_TRUE(Find(rows, truth.begin()->first + 1).empty());
}

TEST(GramLists, RunsSpilledToAFileMergeToTheSameRows) {
  GramLists held(50);
  AddRandomPairs(held);
  const std::vector<Row> expected = MergedRows(held);
  char tmpl[] = "/tmp/qiv98-spill-test.XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  // Held bytes for a run or two, then for many (so the spilled runs are merged again, once
  // there are many of them, and read back through small buffers), then none.
  for (const std::size_t held_bytes : {std::size_t{2000}, std::size_t{300}, std::size_t{0}}) {
    SCOPED_TRACE(held_bytes);
    SpillFile spill(dir);
    GramLists lists(50, held_bytes, &spill);
    AddRandomPairs(lists);
    const std::vector<Row> rows = MergedRows(lists);
    EXPECT_GT(spill.size(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // the file has no name there
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].first_key, expected[i].first_key);
      EXPECT_EQ(rows[i].bytes, expected[i].bytes);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
  // Where no spill file can be made, the merge says so.
  SpillFile nowhere(dir / "gone");
  GramLists lists(50, 300, &nowhere);
  AddRandomPairs(lists);
  EXPECT_FALSE(lists.Merge(64, [](std::uint64_t, std::string_view) { return true; }));
  EXPECT_NE(nowhere.error().find("spill file"), std::string::npos);
}

TEST(GramLists, ADamagedRowIsSaidToBe) {
  GramLists lists;
  for (std::uint32_t b : {3u, 9u, 12u}) lists.Add(77, b);
  lists.Add(80, 12);
  std::string row;
  ASSERT_TRUE(lists.Merge(1 << 20, [&](std::uint64_t, std::string_view bytes) {
    row = bytes;
    return true;
  }));
  std::vector<std::uint32_t> blocks;
  ASSERT_TRUE(FindGram(row, 77, 77, blocks));
  EXPECT_EQ(blocks, (std::vector<std::uint32_t>{3, 9, 12}));
  ASSERT_TRUE(FindGram(row, 77, 80, blocks));
  EXPECT_EQ(blocks, (std::vector<std::uint32_t>{12}));
  // Cut in a list, a count beyond the bytes, a block not above the one before.
  EXPECT_FALSE(FindGram(row.substr(0, 4), 77, 77, blocks));
  EXPECT_FALSE(FindGram(std::string("\x00\x7F\x01", 3), 77, 77, blocks));
  EXPECT_FALSE(FindGram(std::string("\x00\x02\x05\x00", 4), 77, 77, blocks));
}

TEST(GramLists, CaseFormsFoldToOneCharacter) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::vector<std::vector<char32_t>> same = {
      {U'A', U'a'},      {U'Ａ', U'ａ'}, {U'ſ', U's', U'S'}, {U'ς', U'σ', U'Σ'},
      {U'\u212A', U'k'}, {U'Д', U'д'},   {U'ǅ', U'Ǆ', U'ǆ'}};
  for (const auto& forms : same) {
    for (char32_t c : forms) {
      EXPECT_EQ(FoldCase(c), FoldCase(forms[0])) << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  for (char32_t c : {U'亜', U'ソ', U'ｿ', U'1', U'@', U'①'}) {
    EXPECT_EQ(static_cast<std::uint32_t>(FoldCase(c)), static_cast<std::uint32_t>(c));
  }
  EXPECT_NE(FoldCase(U'a'), FoldCase(U'b'));
}

}  // namespace
}  // namespace qiv
