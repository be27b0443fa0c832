#include "search/gram_lists.h"

#include <array>
#include <cwctype>
#include <queue>
#include <utility>

namespace qiv {

namespace {

constexpr int kBlockBits = 24;  // of a pair: the block's distance from its run's first block

// Packed lists, one after the other: the key's distance from the one before (the first: from the
// row's first key), the number of blocks, the first block, the distances to the next ones.
class ListReader {
 public:
  ListReader(std::string_view bytes, std::uint64_t first_key)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())),
        end_(p_ + bytes.size()),
        key_(first_key) {}

  // To the next list (the blocks of the one before read or skipped); false at the end or when
  // the bytes are damaged (then `damaged()`).
  bool Next() {
    // The blocks of the list before, skipped: one varint ends at each byte below 80h.
    for (; left_ > 0 && p_ < end_; ++p_) left_ -= (*p_ & 0x80) == 0;
    if (left_ > 0) {
      damaged_ = true;
      return false;
    }
    if (p_ == end_) return false;
    std::uint64_t delta;
    std::uint64_t count;
    if (!Varint(delta) || !Varint(count) || count == 0 ||
        count > static_cast<std::uint64_t>(end_ - p_)) {
      damaged_ = true;
      return false;
    }
    key_ += delta;
    left_ = count;
    block_ = 0;
    first_ = true;
    return true;
  }

  std::uint64_t key() const { return key_; }
  std::uint64_t left() const { return left_; }
  bool damaged() const { return damaged_; }

  // The list's next block; false when the bytes are damaged (a block not above the one before).
  bool Block(std::uint32_t& out) {
    std::uint64_t v;
    if (left_ == 0 || !Varint(v) || (!first_ && v == 0) || block_ + v > UINT32_MAX) {
      damaged_ = true;
      left_ = 0;
      return false;
    }
    block_ += v;
    first_ = false;
    --left_;
    out = static_cast<std::uint32_t>(block_);
    return true;
  }

 private:
  bool Varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p_ < end_; shift += 7) {
      const unsigned char b = *p_++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::uint64_t key_;
  std::uint64_t left_ = 0;
  std::uint64_t block_ = 0;
  bool first_ = true;
  bool damaged_ = false;
};

// Appends one list to packed bytes; `blocks` ascending, none twice.
void PutList(std::string& out, std::uint64_t key_delta, const std::vector<std::uint32_t>& blocks) {
  PutVarint(out, key_delta);
  PutVarint(out, blocks.size());
  std::uint32_t prev = 0;
  for (std::uint32_t b : blocks) {
    PutVarint(out, b - prev);
    prev = b;
  }
}

}  // namespace

void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
  if (cp >= 0x3000 && cp < 0xA000) return cp;  // kana and kanji: no case
  // The lower case of the upper case: one form for ſ s S, ς σ Σ, K k and the Kelvin sign.
  return static_cast<char32_t>(
      std::towlower(std::towupper(static_cast<wint_t>(static_cast<std::uint32_t>(cp)))));
}

std::uint64_t GramKey(char32_t a, char32_t b, char32_t c) {
  std::uint64_t h = static_cast<std::uint64_t>(a) | static_cast<std::uint64_t>(b) << 21 |
                    static_cast<std::uint64_t>(c) << 42;
  // A 64-bit mix (every input bit moves every output bit); its top 40 bits are the key.
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h >> kBlockBits;
}

GramLists::GramLists(std::size_t run_pairs) : run_pairs_(run_pairs) {}

void GramLists::Add(std::uint64_t key, std::uint32_t block) {
  if (pairs_.empty()) {
    base_ = block;
  } else if (pairs_.size() >= run_pairs_ || block - base_ >= (1u << kBlockBits)) {
    Flush();
    base_ = block;
  }
  pairs_.push_back(key << kBlockBits | (block - base_));
}

void GramLists::Flush() {
  if (pairs_.empty()) return;
  // Sorted by key in four passes of ten bits; each pass keeps the order of equal digits, so the
  // blocks of a key stay ascending.
  constexpr int kPasses = 4;
  constexpr int kDigit = 10;
  std::vector<std::array<std::uint32_t, 1 << kDigit>> counts(kPasses);
  for (const std::uint64_t x : pairs_) {
    for (int p = 0; p < kPasses; ++p) ++counts[p][(x >> (kBlockBits + p * kDigit)) & 1023];
  }
  spare_.resize(pairs_.size());
  for (int p = 0; p < kPasses; ++p) {
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts[p]) sum += std::exchange(c, sum);
    const int shift = kBlockBits + p * kDigit;
    for (const std::uint64_t x : pairs_) spare_[counts[p][(x >> shift) & 1023]++] = x;
    pairs_.swap(spare_);
  }
  std::string run;
  std::vector<std::uint32_t> blocks;
  std::uint64_t prev_key = 0;
  for (std::size_t i = 0; i < pairs_.size();) {
    const std::uint64_t key = pairs_[i] >> kBlockBits;
    blocks.clear();
    for (; i < pairs_.size() && pairs_[i] >> kBlockBits == key; ++i) {
      const auto b = base_ + static_cast<std::uint32_t>(pairs_[i] & ((1u << kBlockBits) - 1));
      if (blocks.empty() || blocks.back() != b) blocks.push_back(b);
    }
    PutList(run, key - prev_key, blocks);
    prev_key = key;
  }
  runs_.push_back(std::move(run));
  pairs_.clear();
}

bool GramLists::Merge(std::size_t row_bytes,
                      const std::function<bool(std::uint64_t, std::string_view)>& put) {
  Flush();
  std::vector<std::uint64_t>().swap(pairs_);
  std::vector<std::uint64_t>().swap(spare_);
  std::vector<ListReader> readers;
  for (const std::string& run : runs_) readers.emplace_back(run, 0);
  // The runs' next keys; of equal keys the earlier run (with the lower blocks) comes first.
  using Head = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].Next()) heads.push({readers[i].key(), i});
  }
  std::string row;
  std::uint64_t row_first = 0;
  std::uint64_t row_last = 0;
  std::vector<std::uint32_t> blocks;
  while (!heads.empty()) {
    const std::uint64_t key = heads.top().first;
    blocks.clear();
    while (!heads.empty() && heads.top().first == key) {
      ListReader& r = readers[heads.top().second];
      const std::size_t i = heads.top().second;
      heads.pop();
      // A block whose trigrams were split between two runs is in both.
      for (std::uint32_t b; r.left() > 0 && r.Block(b);) {
        if (blocks.empty() || blocks.back() != b) blocks.push_back(b);
      }
      if (r.Next()) heads.push({r.key(), i});
    }
    if (row.empty()) row_first = row_last = key;
    PutList(row, key - row_last, blocks);
    row_last = key;
    if (row.size() >= row_bytes) {
      if (!put(row_first, row)) return false;
      row.clear();
    }
  }
  runs_.clear();
  return row.empty() || put(row_first, row);
}

bool FindGram(std::string_view row, std::uint64_t first_key, std::uint64_t key,
              std::vector<std::uint32_t>& blocks) {
  blocks.clear();
  ListReader r(row, first_key);
  while (r.Next()) {
    if (r.key() > key) return true;
    if (r.key() < key) continue;
    for (std::uint32_t b; r.left() > 0;) {
      if (!r.Block(b)) return false;
      blocks.push_back(b);
    }
    return true;
  }
  return !r.damaged();
}

}  // namespace qiv
