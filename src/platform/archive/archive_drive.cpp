#include "platform/archive/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_names.h"
#include "platform/encoding.h"
#include "platform/spare_thread.h"
#include "platform/write_all.h"

namespace qiv {

namespace {

// The most read at once; after a skip over an entry's data, reads start at kFirstBlock (a
// header's worth) and double while they follow one another, so that listing a large archive
// does not read a block for each header it needs only a few hundred bytes of.
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kFirstBlock = 4 * 1024;
// A file up to this size is decompressed whole when first read and kept until another is read:
// a text file is read twice when it is opened (once to see whether it is UTF-8).
constexpr std::uint32_t kKeepWhole = 256 * 1024;
constexpr std::size_t kMaxProblems = 64;
// The most threads that read the headers of one archive, and the runs of headers for each. An
// archive of DOS times (a ZIP, an LHA of header level 0 or 1) gets fewer: libarchive turns each
// entry's time into Unix time with mktime, which waits on the C library's zone lock, so that
// more threads mostly wait for one another.
constexpr unsigned kMaxScanThreads = 8;
constexpr unsigned kMaxDosTimeScanThreads = 4;
constexpr unsigned kRunsPerThread = 4;
// The smallest LHA or ZIP whose listing is kept between runs.
constexpr std::uint64_t kKeptListingMin = 256 * 1024;

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

std::string ShownName(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  return std::string(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
}

// libarchive converts names between the header's character set and the locale's. Every call on
// an archive runs under a UTF-8 locale of this thread, so that the conversions it makes are
// known: names in UTF-8 stay UTF-8, and a header character set of ISO-8859-1 turns each stored
// byte into one character, which gives the bytes back exactly.
class Utf8Locale {
 public:
  Utf8Locale() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      loc_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (loc_ != static_cast<locale_t>(nullptr)) break;
    }
  }
  ~Utf8Locale() {
    if (loc_ != static_cast<locale_t>(nullptr)) ::freelocale(loc_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;
  bool ok() const { return loc_ != static_cast<locale_t>(nullptr); }
  locale_t get() const { return loc_; }

 private:
  locale_t loc_ = static_cast<locale_t>(nullptr);
};

// The thread's locale set to `loc` for the scope.
class LocaleScope {
 public:
  explicit LocaleScope(const Utf8Locale& loc) : prev_(::uselocale(loc.get())) {}
  ~LocaleScope() { ::uselocale(prev_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t prev_;
};

// The bytes behind an archive handle: a window of the archive's bytes from `base` on, with
// libarchive's read, skip and seek.
struct Source {
  std::shared_ptr<ImageBytes> bytes;
  std::uint64_t base = 0;
  std::uint64_t pos = 0;      // from base
  std::size_t next = kBlock;  // the size of the next read
  std::vector<char> buf = std::vector<char>(kBlock);
  // A read of the bytes failed: libarchive's LHA reader takes that for the archive's end.
  bool read_failed = false;
  std::uint64_t size() const { return bytes->Size() - base; }
};

la_ssize_t ReadCb(struct archive* a, void* data, const void** out) {
  auto* s = static_cast<Source*>(data);
  std::uint64_t left = s->pos < s->size() ? s->size() - s->pos : 0;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, s->next));
  if (n > 0 && !s->bytes->Read(s->base + s->pos, s->buf.data(), n)) {
    s->read_failed = true;
    archive_set_error(a, EIO, "read fault");
    return -1;
  }
  s->pos += n;
  s->next = std::min(s->next * 2, s->buf.size());
  *out = s->buf.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t SkipCb(struct archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  if (request <= 0) return 0;
  std::uint64_t left = s->pos < s->size() ? s->size() - s->pos : 0;
  std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
  s->pos += n;
  s->next = kFirstBlock;
  return static_cast<la_int64_t>(n);
}

la_int64_t SeekCb(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  la_int64_t size = static_cast<la_int64_t>(s->size());
  la_int64_t at = whence == SEEK_SET   ? offset
                  : whence == SEEK_CUR ? static_cast<la_int64_t>(s->pos) + offset
                                       : size + offset;
  if (at < 0) return ARCHIVE_FATAL;
  s->pos = static_cast<std::uint64_t>(std::min(at, size));
  s->next = kFirstBlock;
  return static_cast<la_int64_t>(s->pos);
}

// Days since 1970-01-01 of a date, and the date of such a day (the proleptic Gregorian
// calendar).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Entry times as local DOS times, as localtime_r gives them. Within an hour (of Unix time) over
// which the zone's offset is the same at the first and the last second, a time is the hour's
// offset added, so that the threads of a listing seldom wait on the C library's zone lock; an
// hour with a change of offset in it (or a leap second) asks localtime_r for each time.
class LocalClock {
 public:
  std::uint32_t DosTime(time_t t) {
    // A tar may give any 64-bit time: one far outside the DOS years goes to localtime_r alone,
    // so that the hour's bounds and the offset added cannot overflow.
    constexpr time_t kFar = time_t{1} << 40;
    if (t < -kFar || t > kFar) return Broken(t);
    const time_t hour = t - ((t % 3600) + 3600) % 3600;
    if (hour != hour_) {
      hour_ = hour;
      long first = 0, last = 0;
      steady_ = Offset(hour, &first) && Offset(hour + 3599, &last) && first == last;
      offset_ = first;
    }
    if (steady_) {
      const std::int64_t local = static_cast<std::int64_t>(t) + offset_;
      const std::int64_t day = (local >= 0 ? local : local - 86399) / 86400;
      const std::int64_t sec = local - day * 86400;
      std::int64_t y = 0;
      int m = 0, d = 0;
      CivilFromDays(day, y, m, d);
      return PackDosTime(static_cast<int>(y), m, d, static_cast<int>(sec / 3600),
                         static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
    }
    return Broken(t);
  }

 private:
  // The DOS time of `t` as localtime_r breaks it down (the first DOS time where it cannot).
  static std::uint32_t Broken(time_t t) {
    struct tm lt {};
    if (::localtime_r(&t, &lt) == nullptr) return PackDosTime(1980, 1, 1, 0, 0, 0);
    return PackDosTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                       lt.tm_sec);
  }

  // The zone's offset at `t` in seconds; false where localtime_r gives none or a leap second.
  static bool Offset(time_t t, long* offset) {
    struct tm lt {};
    if (::localtime_r(&t, &lt) == nullptr || lt.tm_sec > 59) return false;
    const std::int64_t local =
        DaysFromCivil(lt.tm_year + 1900ll, lt.tm_mon + 1, lt.tm_mday) * 86400 + lt.tm_hour * 3600 +
        lt.tm_min * 60 + lt.tm_sec;
    *offset = static_cast<long>(local - static_cast<std::int64_t>(t));
    return true;
  }

  time_t hour_ = 1;  // no hour begins there
  bool steady_ = false;
  long offset_ = 0;
};

enum class Family { kLha, kZip, kOther };

// What a pass over headers notes besides the entries: the entries passed over (the first
// kMaxProblems named), and the components of the entry it is at.
struct PassLog {
  std::vector<std::string> problems;
  std::size_t skipped = 0;
  std::vector<std::string_view> comps;
  LocalClock clock;
  void Problem(std::string text) {
    if (problems.size() < kMaxProblems) problems.push_back(std::move(text));
    ++skipped;
  }
  // Another pass's problems after these, as one pass would have noted them.
  void Append(PassLog&& later) {
    for (std::string& t : later.problems) {
      if (problems.size() < kMaxProblems) problems.push_back(std::move(t));
    }
    skipped += later.skipped;
  }
};

// One libarchive reading handle over a source.
class Handle {
 public:
  Handle() = default;
  ~Handle() {
    if (a_ != nullptr) archive_read_free(a_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Opens the bytes from `base` on; `latin1_names`: names without a character set of their own
  // come out one character per stored byte (else as stored).
  // `seekable`: libarchive may seek (a ZIP is then read from its central directory, else from
  // its local headers one after the other). `only`: the bytes are known to be an LHA or a ZIP
  // (at a header of one), so no other reader needs to look at them first.
  Status Open(std::shared_ptr<ImageBytes> bytes, std::uint64_t base, bool latin1_names,
              bool seekable = true, Family only = Family::kOther) {
    src_.bytes = std::move(bytes);
    src_.base = base;
    a_ = archive_read_new();
    if (a_ == nullptr) return ImageError("out of memory");
    if (only == Family::kLha) {
      archive_read_support_format_lha(a_);
    } else if (only == Family::kZip) {
      archive_read_support_format_zip(a_);
    } else {
      archive_read_support_filter_all(a_);
      archive_read_support_format_lha(a_);
      archive_read_support_format_zip(a_);
      archive_read_support_format_iso9660(a_);
      archive_read_support_format_tar(a_);
      archive_read_support_format_gnutar(a_);
    }
    // LHA names are always taken byte for byte: they are the DOS names.
    archive_read_set_format_option(a_, "lha", "hdrcharset", "ISO-8859-1");
    if (latin1_names) archive_read_set_format_option(a_, "zip", "hdrcharset", "ISO-8859-1");
    archive_read_set_callback_data(a_, &src_);
    archive_read_set_read_callback(a_, ReadCb);
    archive_read_set_skip_callback(a_, SkipCb);
    if (seekable) archive_read_set_seek_callback(a_, SeekCb);
    if (archive_read_open1(a_) != ARCHIVE_OK) return ImageError(Why());
    return Status();
  }

  struct archive* get() {
    return a_;
  }
  bool read_failed() const { return src_.read_failed; }
  std::string Why() {
    const char* e = a_ != nullptr ? archive_error_string(a_) : nullptr;
    return e != nullptr && *e != 0 ? e : "not an archive that can be read";
  }
  Family family() {
    int f = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    if (f == ARCHIVE_FORMAT_LHA) return Family::kLha;
    if (f == ARCHIVE_FORMAT_ZIP) return Family::kZip;
    return Family::kOther;
  }

 private:
  Source src_;
  struct archive* a_ = nullptr;
};

// The bytes of text whose characters are each one byte's ISO-8859-1 character, in UTF-8.
std::string Latin1Bytes(std::string_view utf8) {
  std::string raw;
  raw.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      raw.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F)));
    } else {
      raw.push_back(static_cast<char>(c));
    }
  }
  return raw;
}

// An LHA name as stored, from its bytes as libarchive gives them: it turned the "\" of a
// level-0 path into "/", also where it was the second byte of a double-byte character, which is
// put back.
std::string LhaStoredName(std::string raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 < raw.size()) {
      if (raw[i + 1] == '/') raw[i + 1] = '\\';
      ++i;
    }
  }
  return raw;
}

// An entry's path as libarchive gives it; of an LHA entry, the stored name. The LHA reader
// keeps its paths as wide characters, under a header character set of ISO-8859-1 the stored
// bytes one by one: taking those spares it a conversion to the locale's text for every entry.
std::string EntryPath(struct archive_entry* e, Family fam) {
  if (fam == Family::kLha) {
    if (const wchar_t* w = archive_entry_pathname_w(e)) {
      std::string raw(std::wcslen(w), '\0');
      for (char& c : raw) c = static_cast<char>(*w++);  // each code is below 100h
      return LhaStoredName(std::move(raw));
    }
    const char* p = archive_entry_pathname(e);
    return p != nullptr ? LhaStoredName(Latin1Bytes(p)) : "";
  }
  const char* p = archive_entry_pathname(e);
  return p != nullptr ? p : "";
}

// A stored name in UTF-8 (Joliet, Rock Ridge, tar, a flagged ZIP name) as Shift-JIS; bytes that
// are not UTF-8 are Shift-JIS already.
std::string NameToSjis(std::string_view name) {
  return IsValidUtf8(name) ? Utf8ToSjis(name) : std::string(name);
}

bool HasHighByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

// The path components of a stored name ("/" between them); false for a path that climbs out
// ("..").
template <typename Part>
bool SplitStored(std::string_view path, std::vector<Part>& out) {
  out.clear();
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (c == "..") return false;
    if (!c.empty() && c != ".") out.emplace_back(c);
    i = j + 1;
  }
  return true;
}

// Names to numbers, found by a view of the name.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

std::uint32_t DosTimeOf(struct archive_entry* e, LocalClock& clock) {
  if (!archive_entry_mtime_is_set(e)) return PackDosTime(1980, 1, 1, 0, 0, 0);
  return clock.DosTime(archive_entry_mtime(e));
}

// The LHA methods libarchive decodes; an entry with another (-lh1- .. -lh4-, -lzs-, -lz5-) is
// named and passed over.
bool LhaMethodReadable(std::string_view format_name) {
  for (std::string_view m : {"-lh0-", "-lh5-", "-lh6-", "-lh7-", "-lhd-", "-lz4-"}) {
    if (format_name.find(m) != std::string_view::npos) return true;
  }
  return false;
}

// The archive's entries, read from its headers once.
class ArchiveVolume : public DosVolume, public std::enable_shared_from_this<ArchiveVolume> {
 public:
  struct File {
    std::uint32_t ordinal = 0;    // its place among the archive's headers
    std::uint64_t header_at = 0;  // where its header starts
    // Its path as libarchive gave it (to check a reopened handle): in the volume's `names_`.
    std::size_t stored_at = 0;
    std::size_t stored_size = 0;
    bool direct = false;  // a handle may start at its header
    bool plain = false;   // its bytes are stored as they are (no packing)
    std::uint32_t size = 0;
    std::uint32_t time = 0;
  };
  struct Node {
    std::string name;  // Shift-JIS, as stored
    bool dir = false;
    std::uint32_t id = 0;  // a directory's or a file's number
  };
  struct Dir {
    std::uint32_t time = 0;
    std::vector<Node> children;
    bool named = false;               // the listing is made (when it is first asked for)
    FatDirListing listing;            // with DOS names
    std::vector<std::string> stored;  // the stored name of each entry of the listing
    // While the tree is built: the children by stored name (a directory and a file apart).
    NameIndex dir_at;
  };
  // An entry as its header gave it, before the tree is made.
  struct Pending {
    std::optional<std::string> sjis;  // its path in Shift-JIS ("/" between components), when
                                      // that is not `stored`
    std::string_view path() const { return sjis ? *sjis : stored; }
    std::string stored;  // its path as libarchive gave it
    bool dir = false;
    bool ambiguous = false;  // a ZIP name that is UTF-8: flagged, or Shift-JIS bytes that look so
    File file;
  };

  ArchiveVolume(std::shared_ptr<ImageBytes> bytes, ArchiveScan scan = {})
      : bytes_(std::move(bytes)), scan_(scan) {}

  Status Scan();

  const std::string& format() const { return format_; }
  std::size_t file_count() const { return files_.size(); }
  std::string_view Stored(const File& f) const {
    return std::string_view(names_).substr(f.stored_at, f.stored_size);
  }

  FatDirListing ReadDir(std::uint32_t cluster) override {
    if (cluster >= dirs_.size()) return {};
    return Named(dirs_[cluster]).listing;
  }
  std::int64_t FreeBytes() override { return 0; }
  std::unique_ptr<VolumeReader> Open(const FatDirEntry& e) override;

  // The file at a path of stored names or DOS names ("/" between components), or null.
  const File* FindFile(std::string_view path_sjis);

  // The bytes of a file stored unpacked, read where they lie in the archive; null when the file
  // is packed or its place cannot be told for sure.
  std::unique_ptr<ImageBytes> InPlace(const File& f);

  // Reads a whole file into `out`; the reason on a damaged entry.
  Status ReadAll(const File& f, std::string& out);

  // A handle positioned at a file's data, or the reason there is none.
  StatusOr<std::unique_ptr<Handle>> Seek(const File& f);

 private:
  enum class Take { kKept, kLeft, kUnsure };
  static constexpr std::uint64_t kNoEnd = UINT64_MAX;
  // A stretch of an LHA's or a ZIP's headers, read on a thread of its own: from the header at
  // `start` on, up to the first header at or after `stop`.
  struct Run {
    std::uint64_t start = 0;
    std::uint64_t stop = kNoEnd;
    std::vector<Pending> pending;  // ordinals counted from the run's first header
    PassLog log;
    std::uint32_t headers = 0;  // headers read before `end` (those left out too)
    // Where the header that ended the run starts (kNoEnd: the archive ended).
    std::uint64_t end = kNoEnd;
    bool failed = false;  // no header at `start`, damage, or a size the local headers do not give
    std::string format;   // libarchive's name for its first header
  };
  // One pass over the headers into `pending`: false on an archive that does not read; *unsure
  // when a ZIP read from its local headers leaves a size to its central directory.
  Status HeaderPass(bool seekable, std::vector<Pending>& pending, bool* unsure);
  // The headers of a large LHA, or of a ZIP read from its local headers, read in runs side by
  // side; false (nothing kept) when that does not give the whole archive as one pass would: the
  // single pass then reads it.
  bool SplitPass(Family fam, std::vector<Pending>& pending);
  // The entries of runs read side by side as one pass gives them; false when a run failed.
  bool JoinRuns(std::vector<Run>& runs, Family fam, std::vector<Pending>& pending);
  // Reads a run; the first (at the archive's start) chooses its reader as the single pass does,
  // and fails unless that is the family's.
  void ReadRun(Run& run, Family fam) const;
  // Whether the entries' times are DOS times: a ZIP's, an LHA's of header level 0 or 1 (as its
  // first header is).
  bool DosTimes(Family fam) const {
    unsigned char level = 2;
    return fam == Family::kZip || (bytes_->Read(20, &level, 1) && level < 2);
  }
  // The first place from `from` on where a header of the family could start, or the size.
  std::uint64_t NextHeaderLike(Family fam, std::uint64_t from) const;
  // What the pass does with one entry: kept in `pe`, left out (named in `log` when it should
  // be), or a size the local headers do not give.
  static Take TakeEntry(Handle& h, struct archive_entry* e, bool seekable, Pending& pe,
                        PassLog& log);
  // The ZIP names that read as UTF-8 and are flagged so, converted (see Scan).
  void TakeFlaggedNames(std::vector<Pending>& pending);
  // The listing kept from an earlier run (see ArchiveScan): whether it is kept for this archive,
  // the tree and the problems of its header pass read back (false, the tree left empty, when
  // there is none that is whole and of the archive as it is now), and written after a pass.
  bool KeepsListing() const;
  bool LoadListing(std::uint64_t* made_by);
  void SaveListing() const;
  void BuildTree(std::vector<Pending>& pending);
  std::uint32_t DirFor(const std::vector<std::string_view>& comps, std::size_t n,
                       std::uint32_t time);
  Dir& Named(Dir& d) {
    if (!d.named) NameDir(d);
    return d;
  }
  // While libarchive is still loading: the directories named that a first screen shows
  // soonest, the root first, then breadth first in DOS order.
  void NameWhileLoading();
  std::vector<Node> Visible(Dir& d);
  void NameDir(Dir& d);
  void Problem(std::string text) { log_.Problem(std::move(text)); }

  // Where each file's local header is in a ZIP, from a pass over them in stored order, so that
  // a file is read from its own header rather than after the whole central directory.
  void FindLocalHeaders(std::vector<Pending>& pending);

  Utf8Locale locale_;
  std::shared_ptr<ImageBytes> bytes_;
  ArchiveScan scan_;
  Family fam_ = Family::kOther;
  bool zip_ = false;      // a ZIP: a handle at a local header reads without seeking
  bool seekable_ = true;  // the listing's order: a ZIP's central directory (else stored order)
  std::string format_;
  std::vector<File> files_;
  std::string names_;  // the files' stored paths (of a kept listing: its bytes)
  std::vector<Dir> dirs_;
  PassLog log_;
  bool read_fault_ = false;  // a read of the bytes failed while the listing was made
  // The last whole file read, by number.
  std::uint32_t kept_id_ = UINT32_MAX;
  std::shared_ptr<const std::string> kept_;

  friend class ArchiveReader;
};

// Whether an entry whose bytes have all been read ends there with its check value right (LHA
// and ZIP check their CRC only at the end).
bool EntryEndsWell(struct archive* a) {
  char extra;
  return archive_read_data(a, &extra, 1) == 0;
}

// Reads a file from a handle positioned at its data.
class ArchiveReader : public VolumeReader {
 public:
  ArchiveReader(std::shared_ptr<ArchiveVolume> v, std::unique_ptr<Handle> h, std::uint32_t size)
      : v_(std::move(v)), h_(std::move(h)), size_(size) {}
  long Read(char* buf, std::size_t n) override {
    if (h_ == nullptr) return -1;
    if (done_ >= size_) return 0;
    LocaleScope scope(v_->locale_);
    n = std::min<std::size_t>(n, size_ - done_);
    la_ssize_t got = archive_read_data(h_->get(), buf, n);
    if (got <= 0) return -1;  // a damaged entry, or its data ends before its size
    done_ += static_cast<std::uint64_t>(got);
    if (done_ >= size_ && !EntryEndsWell(h_->get())) return -1;
    return static_cast<long>(got);
  }

 private:
  std::shared_ptr<ArchiveVolume> v_;
  std::unique_ptr<Handle> h_;
  std::uint64_t size_;
  std::uint64_t done_ = 0;
};

// Reads a file from a copy of its bytes, its own while it reads (files read at the same time,
// also from other threads, each keep theirs).
class KeptReader : public VolumeReader {
 public:
  explicit KeptReader(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  long Read(char* buf, std::size_t n) override {
    n = std::min<std::size_t>(n, bytes_->size() - pos_);
    std::memcpy(buf, bytes_->data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t pos_ = 0;
};

// A reader that fails at once (a damaged entry).
class FailedReader : public VolumeReader {
 public:
  long Read(char*, std::size_t) override { return -1; }
};

void ArchiveVolume::FindLocalHeaders(std::vector<Pending>& pending) {
  Handle h;
  if (!h.Open(bytes_, 0, false, false).ok()) return;
  std::unordered_map<std::string, std::uint64_t> at;
  struct archive_entry* e = nullptr;
  while (archive_read_next_header(h.get(), &e) >= ARCHIVE_WARN) {
    const char* p = archive_entry_pathname(e);
    if (p != nullptr) at[p] = static_cast<std::uint64_t>(archive_read_header_position(h.get()));
  }
  for (Pending& pe : pending) {
    auto it = at.find(pe.stored);
    if (it == at.end()) continue;
    pe.file.header_at = it->second;
    pe.file.direct = true;
  }
}

ArchiveVolume::Take ArchiveVolume::TakeEntry(Handle& h, struct archive_entry* e, bool seekable,
                                             Pending& pe, PassLog& log) {
  Family fam = h.family();
  std::string stored = EntryPath(e, fam);
  // The stored bytes of an LHA name, and of a ZIP name (unless flagged UTF-8), are Shift-JIS.
  if (fam == Family::kOther) pe.sjis = NameToSjis(stored);
  std::string_view sjis = pe.sjis ? std::string_view(*pe.sjis) : std::string_view(stored);
  pe.ambiguous = fam == Family::kZip && HasHighByte(stored) && IsValidUtf8(stored);
  if (!SplitStored(sjis, log.comps)) {
    log.Problem(SjisToUtf8(std::string(sjis)) + ": a path that leads out of the archive");
    return Take::kLeft;
  }
  if (log.comps.empty()) return Take::kLeft;  // the archive's own root
  mode_t type = archive_entry_filetype(e);
  if (type != AE_IFDIR && type != AE_IFREG) return Take::kLeft;  // links, devices: no DOS entries
  const char* fmt = archive_format_name(h.get());
  std::string_view method = fmt != nullptr ? fmt : "";
  if (fam == Family::kLha && !LhaMethodReadable(method)) {
    log.Problem(SjisToUtf8(std::string(sjis)) + ": packed with " +
                std::string(method.substr(method.find(' ') + 1)) + ", which is not read");
    return Take::kLeft;
  }
  if (archive_entry_is_encrypted(e)) {
    log.Problem(SjisToUtf8(std::string(sjis)) + ": encrypted");
    return Take::kLeft;
  }
  if (!archive_entry_size_is_set(e) && type == AE_IFREG && fam == Family::kZip && !seekable) {
    return Take::kUnsure;  // its size follows its data
  }
  la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  if (size < 0 || size > static_cast<la_int64_t>(UINT32_MAX)) {
    log.Problem(SjisToUtf8(std::string(sjis)) + ": larger than a DOS file can be");
    return Take::kLeft;
  }
  pe.dir = type == AE_IFDIR;
  pe.file.plain = method.find("-lh0-") != std::string_view::npos ||
                  method.find("-lz4-") != std::string_view::npos ||
                  method.find("uncompressed") != std::string_view::npos;
  pe.stored = std::move(stored);
  pe.file.size = static_cast<std::uint32_t>(size);
  pe.file.time = DosTimeOf(e, log.clock);
  return Take::kKept;
}

Status ArchiveVolume::HeaderPass(bool seekable, std::vector<Pending>& pending, bool* unsure) {
  pending.clear();
  log_ = {};
  *unsure = false;
  Handle h;
  if (Status s = h.Open(bytes_, 0, false, seekable); !s.ok()) return s;
  bool direct = false;
  for (std::uint32_t ordinal = 0;; ++ordinal) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(h.get(), &e);
    if (r == ARCHIVE_EOF && h.read_failed()) r = ARCHIVE_FATAL;  // not the end: a read fault
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      std::string why = h.read_failed() ? "read fault" : h.Why();
      read_fault_ = read_fault_ || h.read_failed();
      if (ordinal == 0) return ImageError(why);
      *unsure = !seekable;
      Problem("the archive is damaged after its entry " + Num(ordinal) + " (" + why +
              "); the entries after it are not shown");
      break;
    }
    if (ordinal == 0) {
      const char* name = archive_format_name(h.get());
      format_ = name != nullptr ? name : "";
      // An LHA, a plain tar and a ZIP read from its local headers can be read from any
      // entry's header on.
      Family fam = h.family();
      direct = fam == Family::kLha || (fam == Family::kZip && !seekable) ||
               ((archive_format(h.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR &&
                archive_filter_count(h.get()) <= 1);
      zip_ = fam == Family::kZip;
      fam_ = fam;
    }
    Pending pe;
    Take t = TakeEntry(h, e, seekable, pe, log_);
    if (t == Take::kUnsure) {
      *unsure = true;
      return Status();
    }
    if (t == Take::kLeft) continue;
    pe.file.ordinal = ordinal;
    pe.file.header_at = static_cast<std::uint64_t>(archive_read_header_position(h.get()));
    pe.file.direct = direct;
    pending.push_back(std::move(pe));
  }
  return Status();
}

// The family of an archive whose headers can be read in runs side by side: an LHA, or a ZIP
// that begins with a local header (kOther for the rest, and for bytes that are also another
// kind of archive, which the single pass tells apart as it always has).
Family SplitFamily(ImageBytes& bytes) {
  unsigned char h[8] = {};
  if (bytes.Size() < sizeof h || !bytes.Read(0, h, sizeof h)) return Family::kOther;
  Family fam = std::memcmp(h, "PK\3\4", 4) == 0 ? Family::kZip
               : h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-'
                   ? Family::kLha
                   : Family::kOther;
  unsigned char more[5];
  if (bytes.Size() >= 262 && bytes.Read(257, more, 5) && std::memcmp(more, "ustar", 5) == 0)
    return Family::kOther;
  if (bytes.Size() >= 0x8006 && bytes.Read(0x8001, more, 5) && std::memcmp(more, "CD001", 5) == 0)
    return Family::kOther;
  return fam;
}

std::uint64_t ArchiveVolume::NextHeaderLike(Family fam, std::uint64_t from) const {
  const std::uint64_t size = bytes_->Size();
  std::vector<unsigned char> w(
      static_cast<std::size_t>(std::min<std::uint64_t>(size > from ? size - from : 0, kBlock)));
  if (w.size() < 22 || !bytes_->Read(from, w.data(), w.size())) return size;
  for (std::size_t i = 0; i + 22 <= w.size(); ++i) {
    const unsigned char* b = w.data() + i;
    bool like = fam == Family::kZip ? b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4
                                    : b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') &&
                                          b[6] == '-' && b[20] <= 2;
    if (like) return from + i;
  }
  return size;
}

void ArchiveVolume::ReadRun(Run& run, Family fam) const {
  LocaleScope scope(locale_);
  Handle h;
  const bool first = run.start == 0;
  if (!h.Open(bytes_, run.start, false, fam == Family::kLha, first ? Family::kOther : fam).ok()) {
    run.failed = true;
    return;
  }
  for (;;) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(h.get(), &e);
    if (r == ARCHIVE_EOF) {
      run.failed = h.read_failed();  // not the end: a read fault
      return;
    }
    if (r < ARCHIVE_WARN || (first && h.family() != fam)) {
      run.failed = true;
      return;
    }
    std::uint64_t at =
        run.start + static_cast<std::uint64_t>(archive_read_header_position(h.get()));
    if (at >= run.stop) {
      run.end = at;
      return;
    }
    if (run.headers == 0) {
      const char* name = archive_format_name(h.get());
      run.format = name != nullptr ? name : "";
    }
    Pending pe;
    Take t = TakeEntry(h, e, fam == Family::kLha, pe, run.log);
    if (t == Take::kUnsure) {
      run.failed = true;
      return;
    }
    std::uint32_t ordinal = run.headers++;
    if (t == Take::kLeft) continue;
    pe.file.ordinal = ordinal;
    pe.file.header_at = at;
    pe.file.direct = true;
    run.pending.push_back(std::move(pe));
  }
}

bool ArchiveVolume::SplitPass(Family fam, std::vector<Pending>& pending) {
  const std::uint64_t size = bytes_->Size();
  std::uint64_t n = scan_.threads != 0
                        ? scan_.threads
                        : std::min(std::max(std::thread::hardware_concurrency(), 1u),
                                   DosTimes(fam) ? kMaxDosTimeScanThreads : kMaxScanThreads);
  // A few runs a thread, taken in turn: a thread that the machine runs late reads fewer.
  const std::uint64_t parts = std::min<std::uint64_t>(
      n * kRunsPerThread, size / std::max<std::uint64_t>(scan_.bytes_per_run, 1));
  if (n < 2 || parts < 2) return false;
  // Each run begins at a place that looks like a header near its share of the bytes; whether
  // it is one shows when the run before it ends there.
  std::vector<Run> runs(1);
  for (std::uint64_t k = 1; k < parts; ++k) {
    std::uint64_t at = NextHeaderLike(fam, std::max(size / parts * k, runs.back().start + 1));
    if (at >= size) continue;
    runs.back().stop = at;
    runs.emplace_back().start = at;
  }
  if (runs.size() < 2) return false;
  std::atomic<std::size_t> taken{0};
  auto work = [this, &runs, &taken, fam] {
    for (std::size_t i; (i = taken.fetch_add(1)) < runs.size();) ReadRun(runs[i], fam);
  };
  std::vector<std::thread> pool;
  for (std::uint64_t i = 1; i < std::min<std::uint64_t>(n, runs.size()); ++i) {
    if (!AddSpareThread(pool, work)) break;  // no more threads: those there read the rest
  }
  work();
  for (std::thread& t : pool) t.join();
  if (!JoinRuns(runs, fam, pending)) return false;
  format_ = std::move(runs[0].format);
  fam_ = fam;
  zip_ = fam == Family::kZip;
  return true;
}

// The runs joined where each ends at the next one's start. Where a run ends elsewhere, the next
// start only looked like a header (bytes inside an entry's data): the headers from where it
// ended are read here, up to the next start after that.
bool ArchiveVolume::JoinRuns(std::vector<Run>& runs, Family fam, std::vector<Pending>& pending) {
  pending.clear();
  std::size_t total = 0;
  for (const Run& r : runs) total += r.pending.size();
  pending.reserve(total);
  PassLog log;
  std::uint32_t ordinal = 0;
  std::size_t next = 1;
  std::vector<std::unique_ptr<Run>> extra;
  Run* run = &runs[0];
  for (;;) {
    if (run->failed) return false;
    for (Pending& pe : run->pending) {
      pe.file.ordinal += ordinal;
      pending.push_back(std::move(pe));
    }
    ordinal += run->headers;
    log.Append(std::move(run->log));
    if (run->end == kNoEnd) break;
    while (next < runs.size() && runs[next].start < run->end) ++next;
    if (next < runs.size() && runs[next].start == run->end) {
      run = &runs[next++];
      continue;
    }
    auto& more = extra.emplace_back(std::make_unique<Run>());
    more->start = run->end;
    more->stop = next < runs.size() ? runs[next].start : kNoEnd;
    ReadRun(*more, fam);
    run = more.get();
  }
  if (pending.empty()) return false;
  log_ = std::move(log);
  return true;
}

// A ZIP name that reads as UTF-8 is UTF-8 only when the entry is flagged so: read again with
// the other names taken byte by byte, a flagged name is the one that stays the same.
void ArchiveVolume::TakeFlaggedNames(std::vector<Pending>& pending) {
  std::vector<Pending*> ambiguous;
  for (Pending& pe : pending) {
    if (pe.ambiguous) ambiguous.push_back(&pe);
  }
  if (ambiguous.empty()) return;
  Handle h;
  if (!h.Open(bytes_, 0, true, seekable_).ok()) return;
  struct archive_entry* e = nullptr;
  std::size_t next = 0;  // the entries come in the order of their ordinals
  for (std::uint32_t i = 0; next < ambiguous.size(); ++i) {
    if (archive_read_next_header(h.get(), &e) < ARCHIVE_WARN) {
      read_fault_ = read_fault_ || h.read_failed();
      break;
    }
    Pending& pe = *ambiguous[next];
    if (pe.file.ordinal != i) continue;
    ++next;
    const char* p = archive_entry_pathname(e);
    if (p != nullptr && pe.stored == p) pe.sjis = Utf8ToSjis(pe.stored);
  }
}

// The kept listing's bytes: numbers in 7-bit groups (low first, the high bit set on all but the
// last), texts after their length, and at the end the ListingSum of all before it (8 bytes,
// low first).
constexpr std::string_view kListingMagic = "qiv98 archive listing 2\n";
constexpr std::uint64_t kListingMaxBytes = 256ull * 1024 * 1024;

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The check value of a kept listing: its bytes taken eight at a time (little-endian, the last
// ones one by one), each step a bijection of the state, so that any one word changed changes
// the sum. A byte at a time (FNV-1a) it took half a millisecond of a start on a listing of
// 8,000 entries.
std::uint64_t ListingSum(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  std::size_t i = 0;
  auto step = [&h](std::uint64_t w) { h = std::rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ull; };
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
    step(w);
  }
  for (; i < bytes.size(); ++i) step(static_cast<unsigned char>(bytes[i]));
  return h ^ (h >> 32);
}

struct ListingOut {
  std::string bytes;
  void Num(std::uint64_t v) {
    char b[10];
    std::size_t n = 0;
    for (; v >= 0x80; v >>= 7) b[n++] = static_cast<char>((v & 0x7F) | 0x80);
    b[n++] = static_cast<char>(v);
    bytes.append(b, n);
  }
  void Text(std::string_view t) {
    Num(t.size());
    bytes.append(t);
  }
  void Sum() {
    std::uint64_t h = ListingSum(bytes);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(h >> (8 * i)));
  }
};

struct ListingIn {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t Num() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= bytes.size()) break;
      auto c = static_cast<unsigned char>(bytes[at++]);
      v |= std::uint64_t{c & 0x7Fu} << shift;
      if ((c & 0x80) == 0) return v;
    }
    ok = false;
    return 0;
  }
  std::uint32_t Num32() {
    std::uint64_t v = Num();
    if (v > UINT32_MAX) ok = false;
    return static_cast<std::uint32_t>(v);
  }
  std::string Text() {
    std::size_t from = 0;
    std::size_t n = Skip(&from);
    return std::string(bytes.substr(from, n));
  }
  // A text passed over: its place in `bytes` and its length.
  std::size_t Skip(std::size_t* from) {
    std::uint64_t n = Num();
    if (!ok || n > bytes.size() - at) {
      ok = false;
      n = 0;
    }
    *from = at;
    at += n;
    return static_cast<std::size_t>(n);
  }
};

bool ArchiveVolume::KeepsListing() const {
  return !scan_.listing_file.empty() && !scan_.listing_key.empty() &&
         bytes_->Size() >= kKeptListingMin && SplitFamily(*bytes_) != Family::kOther;
}

// The bytes of a kept listing, or none. Only a listing of this user's that nobody else may write
// is taken: a cache directory shared with others cannot make an archive show what it does not
// hold.
std::string ReadOwnListing(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
      static_cast<std::uint64_t>(st.st_size) <= kListingMaxBytes) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

// The directories of a kept listing: each one's time and its entries, a directory's entries
// after it, so that the tree has no loop; false when the bytes do not make such a tree.
bool ReadKeptDirs(ListingIn& in, std::size_t files, std::vector<ArchiveVolume::Dir>& dirs) {
  std::uint64_t count = in.Num();
  if (!in.ok || count < 1 || count > (in.bytes.size() - in.at) / 2) return false;
  dirs.resize(static_cast<std::size_t>(count));
  std::vector<bool> placed(dirs.size());
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    ArchiveVolume::Dir& d = dirs[at];
    d.time = in.Num32();
    std::uint64_t n = in.Num();
    if (!in.ok || n > (in.bytes.size() - in.at) / 2) return false;  // 2 bytes an entry at least
    d.children.resize(static_cast<std::size_t>(n));
    for (ArchiveVolume::Node& node : d.children) {
      std::uint64_t id = in.Num();
      node.dir = (id & 1) != 0;
      id >>= 1;
      node.name = in.Text();
      if (!in.ok || id >= (node.dir ? dirs.size() : files)) return false;
      if (node.dir && (id <= at || placed[id])) return false;
      if (node.dir) placed[id] = true;
      node.id = static_cast<std::uint32_t>(id);
    }
  }
  return true;
}

bool ArchiveVolume::LoadListing(std::uint64_t* made_by) {
  std::string bytes = ReadOwnListing(scan_.listing_file);
  if (bytes.size() < kListingMagic.size() + 8 || !bytes.starts_with(kListingMagic)) return false;
  ListingIn in{std::string_view(bytes).substr(0, bytes.size() - 8)};
  std::uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) {
    sum |= std::uint64_t{static_cast<unsigned char>(bytes[bytes.size() - 8 + i])} << (8 * i);
  }
  if (sum != ListingSum(in.bytes)) return false;
  in.at = kListingMagic.size();
  if (in.Text() != scan_.listing_key) return false;
  *made_by = in.Num();
  std::string format = in.Text();
  std::uint64_t flags = in.Num();
  PassLog log;
  for (std::uint64_t n = in.Num(); in.ok && n > 0; --n) log.problems.push_back(in.Text());
  log.skipped = in.Num();
  // The tree as it was built: the files, then the directories.
  // The stored paths are taken where they lie in the listing's bytes, which the volume keeps.
  auto fail = [this] {
    files_.clear();
    dirs_.assign(1, Dir());
    return false;
  };
  std::uint64_t count = in.Num();
  if (!in.ok || count > (in.bytes.size() - in.at) / 7) return false;  // 7 bytes a file at least
  files_.resize(static_cast<std::size_t>(count));
  for (File& f : files_) {
    std::uint64_t bits = in.Num();
    f.direct = (bits & 1) != 0;
    f.plain = (bits & 2) != 0;
    f.stored_size = in.Skip(&f.stored_at);
    f.ordinal = in.Num32();
    f.header_at = in.Num();
    f.size = in.Num32();
    f.time = in.Num32();
    if (!in.ok) return fail();
  }
  if (!ReadKeptDirs(in, files_.size(), dirs_)) return fail();
  if (!in.ok || in.at != in.bytes.size() || (flags >> 3) > 2) return fail();
  format_ = std::move(format);
  zip_ = (flags & 1) != 0;
  seekable_ = (flags & 2) != 0;
  fam_ = static_cast<Family>(flags >> 3);
  log_ = std::move(log);
  names_ = std::move(bytes);
  return true;
}

void ArchiveVolume::SaveListing() const {
  // A pass that met a read fault may have left entries out: the next mount reads again.
  if (!KeepsListing() || read_fault_) return;
  ListingOut out;
  out.bytes.reserve(kListingMagic.size() + 256 + files_.size() * 48);
  out.bytes.assign(kListingMagic);
  out.Text(scan_.listing_key);
  out.Num(static_cast<std::uint64_t>(archive_version_number()));
  out.Text(format_);
  out.Num((zip_ ? 1 : 0) | (seekable_ ? 2 : 0) | (static_cast<std::uint64_t>(fam_) << 3));
  out.Num(log_.problems.size());
  for (const std::string& p : log_.problems) out.Text(p);
  out.Num(log_.skipped);
  out.Num(files_.size());
  for (const File& f : files_) {
    out.Num((f.direct ? 1 : 0) | (f.plain ? 2 : 0));
    out.Text(Stored(f));
    out.Num(f.ordinal);
    out.Num(f.header_at);
    out.Num(f.size);
    out.Num(f.time);
  }
  out.Num(dirs_.size());
  for (const Dir& d : dirs_) {
    out.Num(d.time);
    out.Num(d.children.size());
    for (const Node& n : d.children) {
      out.Num((std::uint64_t{n.id} << 1) | (n.dir ? 1 : 0));
      out.Text(n.name);
    }
  }
  out.Sum();
  // Written beside its place and renamed into it, so that a reader sees the whole or none.
  const std::string& path = scan_.listing_file;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  bool written = WriteAll(fd, out.bytes);
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
  }
}

Status ArchiveVolume::Scan() {
  if (!locale_.ok()) {
    return ImageError("no UTF-8 locale to read archive names with (install the package locales)");
  }
  LocaleScope scope(locale_);
  dirs_.emplace_back();  // the root
  std::vector<Pending> pending;
  if (KeepsListing()) {
    // The kept listing is read while libarchive loads (from the mount's check on, see
    // ArchiveLibraryLoad; else on the first call); it counts only when that same version
    // made it.
    std::uint64_t made_by = 0;
    bool kept = LoadListing(&made_by);
    if (kept) NameWhileLoading();
    const int version = archive_version_number();
    if (kept && made_by == static_cast<std::uint64_t>(version) && version != 0) {
      dirs_[0].listing.problems = std::move(log_.problems);
      dirs_[0].listing.skipped = log_.skipped;
      return Status();
    }
    files_.clear();
    names_.clear();
    dirs_.assign(1, Dir());
    log_ = {};
  }
  // A ZIP that begins with a local header is read from its local headers: one pass gives every
  // file's size, time and place. Its central directory is read when that pass cannot tell
  // everything (a size only after the data, damage on the way, a self-extracting stub).
  unsigned char sig[4] = {};
  bool unsure = false;
  seekable_ =
      !(bytes_->Size() >= 4 && bytes_->Read(0, sig, 4) && std::memcmp(sig, "PK\3\4", 4) == 0);
  Family split = SplitFamily(*bytes_);
  if (split == Family::kOther || !SplitPass(split, pending)) {
    if (Status s = HeaderPass(seekable_, pending, &unsure); !s.ok() && seekable_) return s;
    if (!seekable_ && (unsure || pending.empty())) {
      seekable_ = true;
      if (Status s = HeaderPass(true, pending, &unsure); !s.ok()) return s;
      if (zip_) FindLocalHeaders(pending);
    }
  }
  TakeFlaggedNames(pending);
  BuildTree(pending);
  SaveListing();
  dirs_[0].listing.problems = std::move(log_.problems);
  dirs_[0].listing.skipped = log_.skipped;
  return Status();
}

void ArchiveVolume::BuildTree(std::vector<Pending>& pending) {
  std::vector<std::string_view> comps;
  // Entries mostly follow one another in a directory: the last one's is found again at once.
  std::string last_dir_path;
  std::uint32_t last_dir = UINT32_MAX;
  files_.reserve(pending.size());
  for (Pending& pe : pending) {
    std::string_view path = pe.path();
    SplitStored(path, comps);
    if (comps.empty()) continue;
    if (pe.dir) {
      dirs_[DirFor(comps, comps.size(), pe.file.time)].time = pe.file.time;
      continue;
    }
    std::string_view dir_path = path.substr(0, comps.back().data() - path.data());
    if (last_dir == UINT32_MAX || dir_path != last_dir_path) {
      last_dir = DirFor(comps, comps.size() - 1, pe.file.time);
      last_dir_path.assign(dir_path);
    }
    Dir& d = dirs_[last_dir];
    std::string_view name = comps.back();
    if (d.dir_at.find(name) != d.dir_at.end()) {
      Problem(SjisToUtf8(std::string(name)) + ": a file of the name of a directory");
      continue;
    }
    // Of files of one name the last stays, and a directory of the name takes their place (when
    // the directory is named).
    d.children.push_back({std::string(name), false, static_cast<std::uint32_t>(files_.size())});
    pe.file.stored_at = names_.size();
    pe.file.stored_size = pe.stored.size();
    names_ += pe.stored;
    files_.push_back(pe.file);
  }
  for (Dir& d : dirs_) d.dir_at = {};
}

std::uint32_t ArchiveVolume::DirFor(const std::vector<std::string_view>& comps, std::size_t n,
                                    std::uint32_t time) {
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Dir& d = dirs_[at];
    auto it = d.dir_at.find(comps[i]);
    if (it != d.dir_at.end()) {
      at = d.children[it->second].id;
      continue;
    }
    // A directory only implied by the path: it takes the time of the first entry in it.
    auto id = static_cast<std::uint32_t>(dirs_.size());
    std::string name(comps[i]);
    d.dir_at.emplace(name, d.children.size());
    d.children.push_back({std::move(name), true, id});
    dirs_.emplace_back();
    dirs_.back().time = time;
    at = id;
  }
  return at;
}

void ArchiveVolume::NameWhileLoading() {
  std::vector<std::uint32_t> queue{0};
  for (std::size_t i = 0; i < queue.size() && ArchiveLibraryLoading(); ++i) {
    for (const FatDirEntry& e : Named(dirs_[queue[i]]).listing.entries) {
      if (e.dir()) queue.push_back(e.cluster);
    }
  }
}

// The entries of a directory that have a DOS name, in stored byte order: names beginning with
// "." are hidden; of entries of one name a directory stays, else the file read last.
std::vector<ArchiveVolume::Node> ArchiveVolume::Visible(Dir& d) {
  std::vector<Node> nodes;
  for (Node& n : d.children) {
    if (!n.name.empty() && n.name[0] != '.') nodes.push_back(std::move(n));
  }
  d.children = {};
  std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.dir != b.dir) return a.dir;
    return a.id > b.id;
  });
  auto same = [](const Node& a, const Node& b) { return a.name == b.name; };
  nodes.erase(std::unique(nodes.begin(), nodes.end(), same), nodes.end());
  return nodes;
}

// DOS names for the entries of one directory, as a host directory's get them: a valid 8.3 name
// is its own (upper-cased), the first in stored byte order of those folding to one name; the
// rest get the lowest free alias, in stored byte order. Names beginning with "." are hidden.
void ArchiveVolume::NameDir(Dir& d) {
  std::vector<Node> nodes = Visible(d);
  std::vector<std::string> dos(nodes.size());
  std::unordered_set<std::string> taken;
  std::vector<std::size_t> unnamed;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (IsValidDosName(nodes[i].name)) {
      std::string up = DosUpper(nodes[i].name);
      if (taken.insert(up).second) {
        dos[i] = std::move(up);
        continue;
      }
    }
    unnamed.push_back(i);
  }
  std::unordered_map<std::string, int> next_n;
  for (std::size_t i : unnamed) {
    int& k = next_n.try_emplace(DosAlias(nodes[i].name, 1), 1).first->second;
    for (;; ++k) {
      std::string alias = DosAlias(nodes[i].name, k);
      if (taken.insert(alias).second) {
        dos[i] = std::move(alias);
        ++k;
        break;
      }
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!dos[i].empty() && dos[i].size() <= Str12::kCapacity) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&dos](std::size_t a, std::size_t b) { return DosNameLess(dos[a], dos[b]); });
  FatDirListing& l = d.listing;
  for (std::size_t i : order) {
    FatDirEntry e;
    e.name = Str12(dos[i]);
    e.cluster = nodes[i].id;
    if (nodes[i].dir) {
      e.attr = 0x10;
      e.time = dirs_[nodes[i].id].time;
    } else {
      const File& f = files_[nodes[i].id];
      e.attr = 0x01;  // nothing on an archive can be written
      e.time = f.time;
      e.size = f.size;
    }
    l.entries.push_back(e);
    d.stored.push_back(std::move(nodes[i].name));
  }
  d.named = true;
}

StatusOr<std::unique_ptr<Handle>> ArchiveVolume::Seek(const File& f) {
  LocaleScope scope(locale_);
  // Where a handle can start at the file's own header, only that header is read.
  if (f.direct) {
    auto h = std::make_unique<Handle>();
    struct archive_entry* e = nullptr;
    if (h->Open(bytes_, f.header_at, false, !zip_, fam_).ok() &&
        archive_read_next_header(h->get(), &e) >= ARCHIVE_WARN &&
        EntryPath(e, h->family()) == Stored(f)) {
      return h;
    }
  }
  auto h = std::make_unique<Handle>();
  if (Status s = h->Open(bytes_, 0, false, seekable_); !s.ok()) return s;
  struct archive_entry* e = nullptr;
  for (std::uint32_t i = 0; i <= f.ordinal; ++i) {
    if (archive_read_next_header(h->get(), &e) < ARCHIVE_WARN) return ImageError(h->Why());
  }
  return h;
}

Status ArchiveVolume::ReadAll(const File& f, std::string& out) {
  StatusOr<std::unique_ptr<Handle>> sought = Seek(f);
  if (!sought.ok()) return sought.status();
  std::unique_ptr<Handle>& h = *sought;
  LocaleScope scope(locale_);
  out.assign(f.size, '\0');
  std::size_t len = 0;
  while (len < out.size()) {
    la_ssize_t n = archive_read_data(h->get(), out.data() + len, out.size() - len);
    if (n <= 0) {
      return Status::Error(kErrReadFault, n < 0 ? h->Why() : "its data ends before its size");
    }
    len += static_cast<std::size_t>(n);
  }
  if (!EntryEndsWell(h->get())) return Status::Error(kErrReadFault, h->Why());
  return Status();
}

// A window of an archive's bytes: a file stored in it.
class WindowBytes : public ImageBytes {
 public:
  WindowBytes(std::shared_ptr<ImageBytes> b, std::uint64_t at, std::uint64_t size)
      : b_(std::move(b)), at_(at), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    return b_->Read(at_ + offset, buf, n);
  }

 private:
  std::shared_ptr<ImageBytes> b_;
  std::uint64_t at_;
  std::uint64_t size_;
};

std::unique_ptr<ImageBytes> ArchiveVolume::InPlace(const File& f) {
  if (!f.plain || !f.direct) return nullptr;
  unsigned char h[32] = {};
  if (!bytes_->Read(f.header_at, h, sizeof h)) return nullptr;
  std::uint64_t at = 0;
  if (zip_) {
    // The local header: signature, flags (no encryption), method 0, the name and extra field.
    if (std::memcmp(h, "PK\3\4", 4) != 0 || (h[6] & 1) != 0 || Le16(h + 8) != 0) return nullptr;
    at = f.header_at + 30 + Le16(h + 26) + Le16(h + 28);
  } else if (h[2] == '-' && h[3] == 'l' && h[6] == '-') {
    std::uint32_t packed = Le32(h + 7);
    switch (h[20]) {
      case 0:
        if (packed != f.size) return nullptr;
        at = f.header_at + h[0] + 2;
        break;
      case 1:  // the extended headers are counted in with the body
        if (packed < f.size) return nullptr;
        at = f.header_at + h[0] + 2 + (packed - f.size);
        break;
      case 2:
        if (packed != f.size) return nullptr;
        at = f.header_at + Le16(h);
        break;
      default:
        return nullptr;
    }
  } else {
    return nullptr;
  }
  if (at > bytes_->Size() || f.size > bytes_->Size() - at) return nullptr;
  auto window = std::make_unique<WindowBytes>(bytes_, at, f.size);
  // The window must hold what the archive's reader gives for the file.
  StatusOr<std::unique_ptr<Handle>> sought = Seek(f);
  if (!sought.ok()) return nullptr;
  std::unique_ptr<Handle>& handle = *sought;
  std::size_t n = std::min<std::size_t>(f.size, 4096);
  std::string want(n, '\0'), got(n, '\0');
  LocaleScope scope(locale_);
  std::size_t len = 0;
  while (len < n) {
    la_ssize_t r = archive_read_data(handle->get(), want.data() + len, n - len);
    if (r <= 0) return nullptr;
    len += static_cast<std::size_t>(r);
  }
  if (!window->Read(0, got.data(), n) || got != want) return nullptr;
  return window;
}

std::unique_ptr<VolumeReader> ArchiveVolume::Open(const FatDirEntry& e) {
  if (e.dir() || e.cluster >= files_.size()) return std::make_unique<FailedReader>();
  const File& f = files_[e.cluster];
  if (f.size <= kKeepWhole) {
    if (kept_id_ != e.cluster || kept_ == nullptr) {
      auto bytes = std::make_shared<std::string>();
      if (!ReadAll(f, *bytes).ok()) return std::make_unique<FailedReader>();
      kept_ = std::move(bytes);
      kept_id_ = e.cluster;
    }
    return std::make_unique<KeptReader>(kept_);
  }
  StatusOr<std::unique_ptr<Handle>> h = Seek(f);
  if (!h.ok()) return std::make_unique<FailedReader>();
  return std::make_unique<ArchiveReader>(shared_from_this(), std::move(*h), f.size);
}

const ArchiveVolume::File* ArchiveVolume::FindFile(std::string_view path_sjis) {
  std::vector<std::string> comps;
  if (!SplitStored(path_sjis, comps) || comps.empty()) return nullptr;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const Dir& d = Named(dirs_[at]);
    // By its stored name, else by its DOS name.
    const FatDirEntry* hit = nullptr;
    for (std::size_t k = 0; k < d.stored.size() && hit == nullptr; ++k) {
      if (d.stored[k] == comps[i]) hit = &d.listing.entries[k];
    }
    std::string want = DosUpper(comps[i]);
    for (std::size_t k = 0; k < d.listing.entries.size() && hit == nullptr; ++k) {
      if (d.listing.entries[k].name.view() == want) hit = &d.listing.entries[k];
    }
    if (hit == nullptr) return nullptr;
    bool last = i + 1 == comps.size();
    if (last != !hit->dir()) return nullptr;
    if (last) return &files_[hit->cluster];
    at = hit->cluster;
  }
  return nullptr;
}

std::string KindOf(std::string_view format) {
  if (format.starts_with("lha")) return "LZH archive";
  if (format.starts_with("ZIP")) return "ZIP archive";
  if (format.starts_with("ISO9660")) return "ISO 9660 image";
  if (format.find("tar") != std::string_view::npos) return "tar archive";
  return std::string(format) + " archive";
}

// An archive read whole out of a disk image, mounted from memory.
StatusOr<std::unique_ptr<ImageDrive>> OpenArchiveInImage(std::shared_ptr<ImageBytes> bytes,
                                                         const ArchiveMountPath& mount) {
  struct Shared : ImageBytes {
    std::shared_ptr<ImageBytes> b;
    std::uint64_t Size() const override { return b->Size(); }
    bool Read(std::uint64_t offset, void* buf, std::size_t n) override {
      return b->Read(offset, buf, n);
    }
  };
  auto view = std::make_unique<Shared>();
  view->b = std::move(bytes);
  StatusOr<std::unique_ptr<ImageDrive>> outer =
      ImageDrive::FromBytes(std::move(view), mount.file, mount.file_partition);
  if (!outer.ok()) return outer.status();
  std::unique_ptr<ImageDrive>& image = *outer;
  // The path inside the image by its DOS names.
  std::vector<std::string> comps;
  std::string sjis = Utf8ToSjis(mount.inner);
  if (!SplitStored(sjis, comps) || comps.empty()) {
    return ImageError("it holds no file " + mount.inner);
  }
  for (std::string& c : comps) c = DosComponent(c);
  std::vector<std::string_view> dir(comps.begin(), comps.end() - 1);
  const ImageDrive::Dir* d = image->FindDir(dir);
  const FatDirEntry* e = d != nullptr ? d->Find(comps.back()) : nullptr;
  if (e == nullptr || e->dir()) return ImageError("it holds no file " + mount.inner);
  if (e->size > kInnerImageBudget) {
    return ImageError(mount.inner + " is larger than an archive inside an image may be");
  }
  std::string data;
  if (!image->ReadWhole(*e, data)) {
    return Status::Error(kErrReadFault, mount.inner + ": a read fault in the image");
  }
  StatusOr<std::unique_ptr<ImageDrive>> drive =
      OpenArchiveDrive(MemoryImageBytes(std::move(data)), mount.inner);
  if (!drive.ok()) return ImageError(mount.inner + ": " + drive.status().message());
  return drive;
}

}  // namespace

ArchiveMountPath SplitArchiveMountPath(std::string_view mount) {
  ArchiveMountPath m;
  std::size_t at = mount.find("//", 1);
  if (at == std::string_view::npos) {
    m.file = std::string(mount);
    return m;
  }
  m.file = std::string(mount.substr(0, at));
  ImageMountPath outer = SplitImageMountPath(m.file);
  if (outer.partition != 0) {
    struct stat st;
    if (::stat(m.file.c_str(), &st) != 0) {  // "disk.hdi#2//..." unless so named
      m.file = outer.file;
      m.file_partition = outer.partition;
    }
  }
  ImageMountPath inner = SplitImageMountPath(mount.substr(at + 2));
  m.inner = inner.file;
  m.partition = inner.partition;
  return m;
}

bool LooksLikeArchive(ImageBytes& bytes) {
  unsigned char h[512] = {};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.Size(), sizeof h));
  if (n < 4 || !bytes.Read(0, h, n)) return false;
  // LHA: "-lh?-" or "-lz?-" after the header's size and checksum.
  if (n >= 7 && h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-') {
    return true;
  }
  if (h[0] == 'P' && h[1] == 'K' &&
      ((h[2] == 3 && h[3] == 4) || (h[2] == 5 && h[3] == 6) || (h[2] == 7 && h[3] == 8))) {
    return true;
  }
  if (n >= 262 && std::memcmp(h + 257, "ustar", 5) == 0) return true;
  static const unsigned char kGzip[] = {0x1F, 0x8B}, kXz[] = {0xFD, '7', 'z', 'X', 'Z', 0},
                             kZstd[] = {0x28, 0xB5, 0x2F, 0xFD}, kBz2[] = {'B', 'Z', 'h'};
  if (std::memcmp(h, kGzip, 2) == 0 || (n >= 6 && std::memcmp(h, kXz, 6) == 0) ||
      std::memcmp(h, kZstd, 4) == 0 || std::memcmp(h, kBz2, 3) == 0) {
    return true;
  }
  unsigned char cd[5];
  return bytes.Size() >= 0x8006 && bytes.Read(0x8001, cd, 5) && std::memcmp(cd, "CD001", 5) == 0;
}

StatusOr<std::unique_ptr<ImageDrive>> OpenArchiveDrive(std::shared_ptr<ImageBytes> bytes,
                                                       std::string_view file_name,
                                                       ArchiveScan scan) {
  auto volume = std::make_shared<ArchiveVolume>(std::move(bytes), scan);
  if (Status s = volume->Scan(); !s.ok()) return s;
  std::size_t n = volume->file_count();
  std::string description = KindOf(volume->format()) + " " + ShownName(file_name) + ", " + Num(n) +
                            (n == 1 ? " file" : " files");
  return ImageDrive::FromVolume(std::move(volume), "archive", std::move(description));
}

namespace {

StatusOr<std::unique_ptr<ImageDrive>> OpenMountOnce(const ArchiveMountPath& mount,
                                                    const std::string& listing_dir);

}  // namespace

StatusOr<std::unique_ptr<ImageDrive>> OpenArchiveMount(const ArchiveMountPath& mount,
                                                       const std::string& listing_dir) {
  // What the file held when it was stat'ed: a change after that is read at the next look.
  struct stat before;
  bool seen = ::stat(mount.file.c_str(), &before) == 0;
  StatusOr<std::unique_ptr<ImageDrive>> d = OpenMountOnce(mount, listing_dir);
  if (d.ok() && seen) {
    (*d)->WatchFile(mount.file, before,
                    [mount, listing_dir] { return OpenMountOnce(mount, listing_dir); });
  }
  return d;
}

namespace {

// Where the listing of an archive file is kept between runs, and what it must have been made
// from: the file as it is now (its device, inode, size and times), the local zone its times
// were read in and the libarchive that read it. Nothing when the file cannot be stat'ed.
void KeptListing(const std::string& file, const std::string& dir, ArchiveScan& scan) {
  struct stat st;
  if (dir.empty() || ::stat(file.c_str(), &st) != 0) return;
  auto ns = [](const struct timespec& t) {
    return Num(static_cast<std::uint64_t>(t.tv_sec)) + "." +
           Num(static_cast<std::uint64_t>(t.tv_nsec));
  };
  const char* tz = std::getenv("TZ");
  std::string zone = tz != nullptr ? tz : "";
  std::string zone_file = zone.starts_with(':') ? zone.substr(1) : zone;
  if (zone_file.empty()) zone_file = "/etc/localtime";
  if (zone_file[0] != '/') zone_file = "/usr/share/zoneinfo/" + zone_file;
  struct stat zst {};
  bool zone_seen = ::stat(zone_file.c_str(), &zst) == 0;
  scan.listing_key = Num(st.st_dev) + " " + Num(st.st_ino) + " " +
                     Num(static_cast<std::uint64_t>(st.st_size)) + " " + ns(st.st_mtim) + " " +
                     ns(st.st_ctim) + " TZ=" + (tz != nullptr ? "set:" + zone : "unset") + " " +
                     (zone_seen ? Num(zst.st_ino) + " " + ns(zst.st_mtim) : "-");
  char name[40];
  std::snprintf(name, sizeof name, "/%016llx.list",
                static_cast<unsigned long long>(Fnv1a(Num(st.st_dev) + " " + Num(st.st_ino))));
  scan.listing_file = dir + name;
}

StatusOr<std::unique_ptr<ImageDrive>> OpenMountOnce(const ArchiveMountPath& mount,
                                                    const std::string& listing_dir) {
  ArchiveScan scan;
  if (mount.inner.empty()) KeptListing(mount.file, listing_dir, scan);
  StatusOr<std::unique_ptr<ImageBytes>> file = OpenImageFile(mount.file);
  if (!file.ok()) return file.status();
  std::shared_ptr<ImageBytes> bytes = std::move(*file);
  if (!mount.inner.empty() && !LooksLikeArchive(*bytes)) return OpenArchiveInImage(bytes, mount);
  if (mount.inner.empty()) return OpenArchiveDrive(std::move(bytes), mount.file, scan);
  auto volume = std::make_shared<ArchiveVolume>(bytes);
  if (Status s = volume->Scan(); !s.ok()) return s;
  const ArchiveVolume::File* f = volume->FindFile(Utf8ToSjis(mount.inner));
  if (f == nullptr) return ImageError("it holds no file " + mount.inner);
  // A stored image is read where it lies; a packed one is unpacked into memory once.
  std::unique_ptr<ImageBytes> image = volume->InPlace(*f);
  const char* how = ", read in place";
  if (image == nullptr) {
    if (f->size > kInnerImageBudget) {
      return ImageError(mount.inner + " is larger than a packed image inside an archive may be (" +
                        Num(kInnerImageBudget >> 20) + " MiB)");
    }
    std::string data;
    if (Status s = volume->ReadAll(*f, data); !s.ok()) {
      return Status::Error(s.code(), mount.inner + ": " + s.message());
    }
    image = MemoryImageBytes(std::move(data));
    how = ", unpacked into memory";
  }
  StatusOr<std::unique_ptr<ImageDrive>> d =
      ImageDrive::FromBytes(std::move(image), mount.inner, mount.partition);
  if (!d.ok()) return ImageError(mount.inner + ": " + d.status().message());
  (*d)->AddToDescription(", inside " + ShownName(mount.file) + how);
  return d;
}

}  // namespace

}  // namespace qiv
