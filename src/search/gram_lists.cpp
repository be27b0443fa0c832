#include "search/gram_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <queue>
#include <utility>

namespace qiv {

namespace {

constexpr int kBlockBits = 24;  // of a pair: the block's distance from its run's first block
// The bytes of a merged run written to the spill file at a time.
constexpr std::size_t kSpillWrite = std::size_t{1} << 20;
// The runs in the spill file merged into one once there are as many (each is read through a
// buffer of its own by the last merge).
constexpr std::size_t kMaxSpilled = 64;
// The buffers of the runs read back from the spill file: the held bytes shared among them,
// within these bounds.
constexpr std::size_t kLeastBuffer = std::size_t{64} << 10;
constexpr std::size_t kMostBuffer = std::size_t{1} << 20;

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

// The lists of a run, one after the other, as the merges read them.
class RunReader {
 public:
  explicit RunReader(SpillReader bytes) : in_(std::move(bytes)) {}

  // To the next list (the blocks of the one before all read); false at the end or on a fault.
  bool Next() {
    std::uint64_t delta;
    std::uint64_t count;
    if (!in_.Varint(delta)) return false;
    if (!in_.Varint(count) || count == 0) {
      bad_ = true;
      return false;
    }
    key_ += delta;
    left_ = count;
    block_ = 0;
    return true;
  }

  std::uint64_t key() const { return key_; }
  std::uint64_t left() const { return left_; }
  bool failed() const { return bad_ || in_.failed(); }

  bool Block(std::uint32_t& out) {
    std::uint64_t v;
    if (!in_.Varint(v)) {
      bad_ = true;
      left_ = 0;
      return false;
    }
    block_ += v;
    --left_;
    out = static_cast<std::uint32_t>(block_);
    return true;
  }

 private:
  SpillReader in_;
  std::uint64_t key_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t block_ = 0;
  bool bad_ = false;
};

// Merges runs, given in the order they were made (of equal keys the earlier run has the lower
// blocks), and hands on each key once, ascending, with its blocks; false on a fault of a run or
// the first false of `put`.
bool MergeRuns(std::vector<RunReader>& runs,
               const std::function<bool(std::uint64_t, const std::vector<std::uint32_t>&)>& put) {
  using Head = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].Next()) heads.push({runs[i].key(), i});
    if (runs[i].failed()) return false;
  }
  std::vector<std::uint32_t> blocks;
  while (!heads.empty()) {
    const std::uint64_t key = heads.top().first;
    blocks.clear();
    while (!heads.empty() && heads.top().first == key) {
      const std::size_t i = heads.top().second;
      RunReader& r = runs[i];
      heads.pop();
      // A block whose trigrams were split between two runs is in both.
      for (std::uint32_t b; r.left() > 0 && r.Block(b);) {
        if (blocks.empty() || blocks.back() != b) blocks.push_back(b);
      }
      if (r.Next()) heads.push({r.key(), i});
      if (r.failed()) return false;
    }
    if (!put(key, blocks)) return false;
  }
  return true;
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::Fail(const char* what) {
  error_ = std::string(what) + " a spill file in " + dir_ + ": " + std::strerror(errno);
  return false;
}

bool SpillFile::Append(std::string_view bytes) {
  if (!error_.empty()) return false;
  if (fd_ < 0) {
    // A file without a name where the system can make one; else one named and removed at once.
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = dir_ + "/spill-XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ < 0) return Fail("cannot make");
      ::unlink(name.c_str());
    }
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return Fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return true;
}

bool SpillFile::Read(std::uint64_t offset, unsigned char* out, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n =
        fd_ < 0 ? 0 : ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Fail("cannot read");
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

SpillReader::SpillReader(std::string_view bytes)
    : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

SpillReader::SpillReader(SpillFile& file, std::uint64_t offset, std::uint64_t length,
                         std::size_t buffer)
    : file_(&file), offset_(offset), left_(length), buffer_(std::max<std::size_t>(buffer, 16)) {}

bool SpillReader::Refill() {
  if (file_ == nullptr || left_ == 0 || failed_) return false;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_));
  if (!file_->Read(offset_, buffer_.data(), n)) {
    failed_ = true;
    return false;
  }
  offset_ += n;
  left_ -= n;
  p_ = buffer_.data();
  end_ = p_ + n;
  return true;
}

bool SpillReader::Varint(std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p_ == end_ && !Refill()) {
      failed_ = failed_ || shift > 0;  // the bytes end within the value
      return false;
    }
    const unsigned char b = *p_++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  failed_ = true;
  return false;
}

bool SpillReader::Bytes(std::uint64_t n, std::string& out) {
  while (n > 0) {
    if (p_ == end_ && !Refill()) {
      failed_ = true;
      return false;
    }
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - p_));
    out.append(reinterpret_cast<const char*>(p_), k);
    p_ += k;
    n -= k;
  }
  return true;
}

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

GramLists::GramLists(std::size_t run_pairs, std::size_t held_bytes, SpillFile* spill)
    : run_pairs_(run_pairs), held_bytes_(held_bytes), spill_(spill) {}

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
  run.shrink_to_fit();  // what is held is counted by its bytes
  held_ += run.size();
  runs_.push_back(std::move(run));
  pairs_.clear();
  if (spill_ != nullptr && held_ >= held_bytes_ && !failed_) failed_ = !Spill();
}

bool GramLists::MergeInto(
    bool with_spilled, std::size_t buffer,
    const std::function<bool(std::uint64_t, const std::vector<std::uint32_t>&)>& put) {
  std::vector<RunReader> readers;
  if (with_spilled) {
    for (const Stretch& s : spilled_)
      readers.emplace_back(SpillReader(*spill_, s.offset, s.length, buffer));
  }
  for (const std::string& run : runs_) readers.emplace_back(SpillReader(run));
  return MergeRuns(readers, put);
}

bool GramLists::Spill() {
  // The runs held, and then (when they are many) all the spilled ones, each merged into one run
  // at the end of the file.
  for (const bool all : {false, true}) {
    if (all && spilled_.size() < kMaxSpilled) break;
    const std::uint64_t start = spill_->size();
    std::string out;
    std::uint64_t prev = 0;
    const std::size_t buffer = std::clamp(held_bytes_ / kMaxSpilled, kLeastBuffer, kMostBuffer);
    const bool merged =
        MergeInto(all, buffer, [&](std::uint64_t key, const std::vector<std::uint32_t>& blocks) {
          PutList(out, key - prev, blocks);
          prev = key;
          if (out.size() < kSpillWrite) return true;
          const bool written = spill_->Append(out);
          out.clear();
          return written;
        });
    if (!merged || !spill_->Append(out)) return false;
    if (all) spilled_.clear();
    spilled_.push_back({start, spill_->size() - start});
    runs_.clear();
    held_ = 0;
  }
  return true;
}

bool GramLists::Merge(std::size_t row_bytes,
                      const std::function<bool(std::uint64_t, std::string_view)>& put) {
  Flush();
  std::vector<std::uint64_t>().swap(pairs_);
  std::vector<std::uint64_t>().swap(spare_);
  if (failed_) return false;
  // The held bytes, shared by the read buffers of the spilled runs.
  const std::size_t buffer =
      spilled_.empty() ? 0 : std::clamp(held_bytes_ / spilled_.size(), kLeastBuffer, kMostBuffer);
  std::string row;
  std::uint64_t row_first = 0;
  std::uint64_t row_last = 0;
  const bool merged =
      MergeInto(true, buffer, [&](std::uint64_t key, const std::vector<std::uint32_t>& blocks) {
        if (row.empty()) row_first = row_last = key;
        PutList(row, key - row_last, blocks);
        row_last = key;
        if (row.size() < row_bytes) return true;
        const bool taken = put(row_first, row);
        row.clear();
        return taken;
      });
  runs_.clear();
  spilled_.clear();
  held_ = 0;
  return merged && (row.empty() || put(row_first, row));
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
