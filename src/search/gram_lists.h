// The lists of blocks that hold each trigram of a directory's shown text, for the index of
// --grep.
//
// While a directory is indexed, every (trigram, block) pair goes into a run; a full run is sorted
// by trigram and packed. When the directory is done the runs are merged into rows of about a
// page each: a row holds the lists of consecutive keys, so the database has few rows to insert
// and a query reads one row a trigram. A list is the ascending block numbers, as varints of their
// differences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// The one form of a character for every case form that -i takes as the same (A and a, Σ σ ς,
// ſ s S): both the index and its query fold every character through it.
char32_t FoldCase(char32_t cp);

// The key of three (folded) characters: 40 bits of a hash of them. Two trigrams that share a key
// only give the search a block more to read.
std::uint64_t GramKey(char32_t a, char32_t b, char32_t c);

class GramLists {
 public:
  // `run_pairs`: how many pairs a run holds before it is sorted and packed.
  explicit GramLists(std::size_t run_pairs = std::size_t{1} << 21);

  // Block numbers come in ascending order (the same one for the trigrams of one block).
  void Add(std::uint64_t key, std::uint32_t block);

  // Merges the runs and hands on the rows in key order, each with its first key and its bytes
  // (rows of at least `row_bytes`, the last one excepted); stops at the first false of `put`.
  bool Merge(std::size_t row_bytes,
             const std::function<bool(std::uint64_t first_key, std::string_view row)>& put);

 private:
  void Flush();

  std::size_t run_pairs_;
  std::uint32_t base_ = 0;            // the block the pairs' 24 low bits count from
  std::vector<std::uint64_t> pairs_;  // key << 24 | block - base_
  std::vector<std::uint64_t> spare_;  // for the sort
  std::vector<std::string> runs_;     // packed like rows
};

// Appends `v` in seven-bit groups, the lowest first, each but the last with its high bit set.
void PutVarint(std::string& out, std::uint64_t v);

// The blocks of `key` in a row whose first key is `first_key` (none when the row has no list for
// it); false when the row is damaged.
bool FindGram(std::string_view row, std::uint64_t first_key, std::uint64_t key,
              std::vector<std::uint32_t>& blocks);

}  // namespace qiv
