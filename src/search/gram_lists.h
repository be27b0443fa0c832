// The lists of blocks that hold each trigram of a directory's shown text, for the index of
// --grep.
//
// While a directory is indexed, every (trigram, block) pair goes into a run; a full run is sorted
// by trigram and packed. When the directory is done the runs are merged into rows of about a
// page each: a row holds the lists of consecutive keys, so the database has few rows to insert
// and a query reads one row a trigram. A list is the ascending block numbers, as varints of their
// differences.
//
// The packed runs of a large directory do not all stay in memory: once they pass the bytes they
// may hold, they are merged into one run written to a spill file, and the last merge reads the
// spilled runs back a piece at a time. A build's memory so stays within a fixed budget whatever
// the size of the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv {

// The one form of a character for every case form that -i takes as the same (A and a, Σ σ ς,
// ſ s S): both the index and its query fold every character through it.
char32_t FoldCase(char32_t cp);

// The key of three (folded) characters: 40 bits of a hash of them. Two trigrams that share a key
// only give the search a block more to read.
std::uint64_t GramKey(char32_t a, char32_t b, char32_t c);

// A temporary file of a build's runs, in the cache directory `dir`. It has no name there (it is
// removed as soon as it is made), so nothing of it outlives the build, however that ends. Made
// when first written to.
class SpillFile {
 public:
  explicit SpillFile(std::string dir) : dir_(std::move(dir)) {}
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // False when the file cannot be made or written (then `error()`).
  bool Append(std::string_view bytes);
  bool Read(std::uint64_t offset, unsigned char* out, std::size_t size);
  std::uint64_t size() const { return size_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what);

  std::string dir_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

// Bytes written earlier, in memory or in a stretch of a spill file read `buffer` bytes at a time.
class SpillReader {
 public:
  explicit SpillReader(std::string_view bytes);
  SpillReader(SpillFile& file, std::uint64_t offset, std::uint64_t length, std::size_t buffer);
  SpillReader(SpillReader&&) = default;
  SpillReader& operator=(SpillReader&&) = default;

  // False at the end, or when the bytes end within the value or cannot be read (then `failed()`).
  bool Varint(std::uint64_t& v);
  // Appends the next `n` bytes to `out`.
  bool Bytes(std::uint64_t n, std::string& out);
  bool failed() const { return failed_; }

 private:
  bool Refill();

  const unsigned char* p_ = nullptr;
  const unsigned char* end_ = nullptr;
  SpillFile* file_ = nullptr;
  std::uint64_t offset_ = 0;  // of the next piece in the file
  std::uint64_t left_ = 0;    // bytes of the stretch not yet read
  std::vector<unsigned char> buffer_;
  bool failed_ = false;
};

class GramLists {
 public:
  // `run_pairs`: how many pairs a run holds before it is sorted and packed; `held_bytes`: how
  // many bytes of packed runs stay in memory before they are merged into `spill` (never, without
  // one).
  explicit GramLists(std::size_t run_pairs = std::size_t{1} << 21,
                     std::size_t held_bytes = SIZE_MAX, SpillFile* spill = nullptr);

  // Block numbers come in ascending order (the same one for the trigrams of one block).
  void Add(std::uint64_t key, std::uint32_t block);

  // Whether the spill file failed (the merge will, too).
  bool failed() const { return failed_; }

  // Merges the runs and hands on the rows in key order, each with its first key and its bytes
  // (rows of at least `row_bytes`, the last one excepted); stops at the first false of `put`.
  bool Merge(std::size_t row_bytes,
             const std::function<bool(std::uint64_t first_key, std::string_view row)>& put);

 private:
  void Flush();
  // The runs held into one run in the spill file; when there are many of those, they too are
  // merged into one.
  bool Spill();
  // The runs held (and the spilled ones, read through buffers of `buffer` bytes) merged.
  bool MergeInto(bool with_spilled, std::size_t buffer,
                 const std::function<bool(std::uint64_t, const std::vector<std::uint32_t>&)>& put);

  std::size_t run_pairs_;
  std::size_t held_bytes_;
  SpillFile* spill_;
  bool failed_ = false;
  std::size_t held_ = 0;              // bytes of `runs_`
  std::uint32_t base_ = 0;            // the block the pairs' 24 low bits count from
  std::vector<std::uint64_t> pairs_;  // key << 24 | block - base_
  std::vector<std::uint64_t> spare_;  // for the sort
  std::vector<std::string> runs_;     // packed like rows
  struct Stretch {
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::vector<Stretch> spilled_;  // runs in the spill file, in the order they were made
};

// Appends `v` in seven-bit groups, the lowest first, each but the last with its high bit set.
void PutVarint(std::string& out, std::uint64_t v);

// The blocks of `key` in a row whose first key is `first_key` (none when the row has no list for
// it); false when the row is damaged.
bool FindGram(std::string_view row, std::uint64_t first_key, std::uint64_t key,
              std::vector<std::uint32_t>& blocks);

}  // namespace qiv
