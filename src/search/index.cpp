#include "search/index.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>

#include "platform/encoding.h"
#include "platform/spare_thread.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/sjis_text.h"
#include "platform/write_all.h"
#include "search/gram_lists.h"
#include "search/matcher.h"
#include "search/sjis_bytes.h"
#include "search/text_reader.h"
#include "textutil/utf8.h"

namespace qiv {

namespace {

// The format of the databases; one of another format is made again.
constexpr int kFormat = 3;
constexpr int kApplicationId = 0x51393853;  // "Q98S"
constexpr std::size_t kBlockBytes = 16 * 1024;
// The bytes of a row of trigram lists: about one page of the database.
constexpr std::size_t kGramRowBytes = 3000;
// The bytes of the character lists written to the spill file at a time.
constexpr std::size_t kSpillWrite = std::size_t{1} << 20;
// The character lists spilled are merged into one once there are as many pieces of them.
constexpr std::size_t kMostCharacterRuns = 64;

std::string Parent(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The database file of a directory: a hash of the drive's mount and the directory's DOS path.
std::string DatabasePath(const IndexPlace& place, const std::string& dos_dir) {
  const std::string identity = place.drive_identity ? place.drive_identity(dos_dir[0]) : "";
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : identity + '\n' + dos_dir) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (int i = 15; i >= 0; --i) name += kHex[(h >> (i * 4)) & 15];
  return place.dir + "/" + name + ".db";
}

std::vector<std::uint32_t> ReadDeltas(const void* data, int size) {
  std::vector<std::uint32_t> out;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t v = 0;
  std::uint32_t prev = 0;
  int shift = 0;
  for (int i = 0; i < size; ++i) {
    v |= static_cast<std::uint32_t>(p[i] & 0x7F) << shift;
    if (p[i] & 0x80) {
      shift += 7;
      if (shift > 28) return {};
      continue;
    }
    prev += v;
    out.push_back(prev);
    v = 0;
    shift = 0;
  }
  return out;
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close_v2(db);  // closed once its statements are finalized
  }
  bool Exec(const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) st = nullptr;
  }
  ~Stmt() { Finalize(); }
  void Finalize() {
    sqlite3_finalize(st);
    st = nullptr;
  }
  explicit operator bool() const { return st != nullptr; }
};

// One file as the database holds it.
struct FileRow {
  std::int64_t id = 0;
  std::int64_t size = 0;
  std::int64_t time = 0;
  bool utf8 = false;
};

// Opens a database that can be trusted for this directory: its format, its drive and directory,
// and the files with their stamps. False when it cannot.
bool OpenTrusted(Db& d, const std::string& file, const std::string& identity,
                 const std::string& dos_dir, std::map<std::string, FileRow>& rows) {
  if (::access(file.c_str(), R_OK) != 0) return false;
  // A database is never written once it is in place (a new one is renamed over it), so it is
  // read as immutable: without the locks and the journal checks of each read.
  std::string uri = "file:";
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || std::strchr("/._-~", c) != nullptr) {
      uri += c;
    } else {
      uri += {'%', kHex[u >> 4], kHex[u & 15]};
    }
  }
  uri += "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &d.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  Stmt v(d.db, "PRAGMA user_version");
  Stmt a(d.db, "PRAGMA application_id");
  if (!v || !a || sqlite3_step(v.st) != SQLITE_ROW || sqlite3_step(a.st) != SQLITE_ROW)
    return false;
  if (sqlite3_column_int(v.st, 0) != kFormat || sqlite3_column_int(a.st, 0) != kApplicationId) {
    return false;
  }
  Stmt m(d.db, "SELECT dir, drive FROM meta");
  if (!m || sqlite3_step(m.st) != SQLITE_ROW) return false;
  const auto* dir = static_cast<const char*>(sqlite3_column_blob(m.st, 0));
  const auto* drive = reinterpret_cast<const char*>(sqlite3_column_text(m.st, 1));
  if (dir == nullptr || drive == nullptr ||
      std::string(dir, static_cast<std::size_t>(sqlite3_column_bytes(m.st, 0))) != dos_dir ||
      identity != drive) {
    return false;
  }
  Stmt f(d.db, "SELECT id, name, size, time, utf8 FROM files");
  if (!f) return false;
  int rc;
  while ((rc = sqlite3_step(f.st)) == SQLITE_ROW) {
    FileRow r;
    r.id = sqlite3_column_int64(f.st, 0);
    const auto* name = static_cast<const char*>(sqlite3_column_blob(f.st, 1));
    r.size = sqlite3_column_int64(f.st, 2);
    r.time = sqlite3_column_int64(f.st, 3);
    r.utf8 = sqlite3_column_int(f.st, 4) != 0;
    rows[std::string(name ? name : "", static_cast<std::size_t>(sqlite3_column_bytes(f.st, 1)))] =
        r;
  }
  return rc == SQLITE_DONE;
}

bool Fresh(const std::map<std::string, FileRow>& rows, const CaptureFile& f) {
  auto it = rows.find(NameOf(f.dos_path));
  return it != rows.end() && it->second.size == f.size &&
         it->second.time == static_cast<std::int64_t>(f.time);
}

// The files of the search by directory, in the order of their first file.
std::vector<std::pair<std::string, std::vector<std::size_t>>> ByDirectory(
    const std::vector<CaptureFile>& files) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> dirs;
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string dir = Parent(files[i].dos_path);
    auto [it, fresh] = at.emplace(dir, dirs.size());
    if (fresh) dirs.push_back({dir, {}});
    dirs[it->second].second.push_back(i);
  }
  return dirs;
}

// The settings of a database being made: it is written once, by one thread, into a file of its
// own that is renamed into place only when whole, so it needs neither journal nor syncs.
constexpr const char* kBuildSettings =
    "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
    " PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-8192;";

constexpr const char* kSchema =
    "CREATE TABLE meta(dir BLOB, drive TEXT);"
    "CREATE TABLE files(id INTEGER PRIMARY KEY, name BLOB, size INTEGER, time INTEGER,"
    " utf8 INTEGER);"
    "CREATE TABLE blocks(id INTEGER PRIMARY KEY, file INTEGER, first_line INTEGER,"
    " offset INTEGER, length INTEGER);"
    "CREATE TABLE chars(cp INTEGER PRIMARY KEY, blocks BLOB);"
    "CREATE TABLE grams(key INTEGER PRIMARY KEY, lists BLOB);";

// One directory's database being made, with its statements prepared once.
class DatabaseBuilder {
 public:
  // `spill_dir`: where the lists that pass `held_bytes` go until the database is finished.
  DatabaseBuilder(const std::string& file, const std::string& spill_dir, std::size_t held_bytes,
                  bool ambiguous_wide)
      : glyphs_(ambiguous_wide),
        spill_(spill_dir),
        char_held_(held_bytes / 4),
        // Runs of 1M pairs (two buffers of 8 MiB), fewer when the bytes held are fewer.
        grams_(std::clamp<std::size_t>(held_bytes / 16, 1024, std::size_t{1} << 20), held_bytes,
               &spill_) {
    if (sqlite3_open_v2(file.c_str(), &d_.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      return;
    }
    const std::string stamps = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kFormat) + ";";
    ok_ =
        d_.Exec(kBuildSettings) && d_.Exec(stamps.c_str()) && d_.Exec(kSchema) && d_.Exec("BEGIN");
    for (auto [st, sql] : {std::pair{&meta_, "INSERT INTO meta VALUES(?, ?)"},
                           {&file_row_, "INSERT INTO files VALUES(?, ?, ?, ?, ?)"},
                           {&block_row_, "INSERT INTO blocks VALUES(?, ?, ?, ?, ?)"},
                           {&gram_row_, "INSERT INTO grams VALUES(?, ?)"},
                           {&char_row_, "INSERT INTO chars VALUES(?, ?)"}}) {
      if (ok_) st->emplace(d_.db, sql);
      ok_ = ok_ && **st;
    }
  }

  bool ok() const { return ok_; }
  std::string Error() const {
    if (!spill_.error().empty()) return spill_.error();
    return d_.db ? sqlite3_errmsg(d_.db) : "cannot be opened";
  }

  void Meta(const std::string& dos_dir, const std::string& identity) {
    Bind(*meta_, 1, dos_dir);
    sqlite3_bind_text(meta_->st, 2, identity.c_str(), -1, SQLITE_STATIC);
    Step(*meta_);
  }

  // A block of file `file` (1 up) at `offset`, whose first line is `line`.
  void Block(std::int64_t file, std::uint64_t offset, std::uint64_t line, std::string_view text,
             bool utf8) {
    ++block_id_;
    sqlite3_bind_int64(block_row_->st, 1, block_id_);
    sqlite3_bind_int64(block_row_->st, 2, file);
    sqlite3_bind_int64(block_row_->st, 3, static_cast<std::int64_t>(line));
    sqlite3_bind_int64(block_row_->st, 4, static_cast<std::int64_t>(offset));
    sqlite3_bind_int64(block_row_->st, 5, static_cast<std::int64_t>(text.size()));
    Step(*block_row_);
    shown_.clear();
    if (utf8) {
      shown_.assign(text);
    } else {
      SjisTextWriter w(glyphs_);
      w.Feed(text, shown_);
      w.Finish(shown_);
    }
    AddCharacters(static_cast<std::uint32_t>(block_id_));
    if (char_bytes_ >= char_held_ && ok_) ok_ = SpillCharacters();
    ok_ = ok_ && !grams_.failed();  // the spill file cannot be written: no use reading on
  }

  void File(std::int64_t id, const CaptureFile& f, bool utf8) {
    const std::string name = NameOf(f.dos_path);
    sqlite3_bind_int64(file_row_->st, 1, id);
    Bind(*file_row_, 2, name);
    sqlite3_bind_int64(file_row_->st, 3, f.size);
    sqlite3_bind_int64(file_row_->st, 4, static_cast<std::int64_t>(f.time));
    sqlite3_bind_int(file_row_->st, 5, utf8 ? 1 : 0);
    Step(*file_row_);
  }

  // The lists of blocks by character and by trigram, and the transaction: false when any of it
  // failed.
  bool Finish() {
    if (char_runs_.empty()) {
      EachCharList([this](char32_t cp, CharList& list) { PutCharacter(cp, list.blocks); });
    } else {
      ok_ = ok_ && SpillCharacters() &&
            MergeSpilledCharacters([this](char32_t cp, std::string_view blocks) {
              PutCharacter(cp, blocks);
              return ok_;
            });
    }
    ok_ = ok_ && grams_.Merge(kGramRowBytes, [this](std::uint64_t key, std::string_view row) {
      sqlite3_bind_int64(gram_row_->st, 1, static_cast<std::int64_t>(key));
      Bind(*gram_row_, 2, row);
      Step(*gram_row_);
      return ok_;
    });
    ok_ = ok_ && d_.Exec("COMMIT");
    for (auto* st : {&meta_, &file_row_, &block_row_, &gram_row_, &char_row_}) st->reset();
    if (!ok_) return false;
    const bool closed = sqlite3_close(d_.db) == SQLITE_OK;
    d_.db = nullptr;
    return closed;
  }

 private:
  static void Bind(Stmt& st, int i, std::string_view v) {
    sqlite3_bind_blob(st.st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  void Step(Stmt& st) {
    if (!ok_) return;
    ok_ = sqlite3_step(st.st) == SQLITE_DONE;
    sqlite3_reset(st.st);
  }

  // The characters and the trigrams of the block's shown text, case folded, into their lists.
  // Line ends are left out: no line a search matches holds one.
  void AddCharacters(std::uint32_t block) {
    char32_t a = 0;
    char32_t b = 0;
    int run = 0;  // characters since the last line end, up to 2
    for (std::size_t i = 0; i < shown_.size();) {
      const std::size_t n = Utf8SequenceLength(shown_, i);
      if (n == 0) {
        ++i;
        continue;
      }
      char32_t cp = Utf8CodePoint(std::string_view(shown_).substr(i, n));
      i += n;
      if (cp == '\r' || cp == '\n') {
        run = 0;
        continue;
      }
      cp = FoldCase(cp);
      CharList& list = cp < kDenseChars ? dense_chars_[cp] : other_chars_[cp];
      if (list.last != block) {
        const std::size_t before = list.blocks.size();
        PutVarint(list.blocks, block - list.last);
        char_bytes_ += list.blocks.size() - before;
        list.last = block;
      }
      if (run == 2)
        grams_.Add(GramKey(a, b, cp), block);
      else
        ++run;
      a = b;
      b = cp;
    }
  }

  // Each character that has blocks in memory, in code order.
  template <typename F>
  void EachCharList(F each) {
    for (char32_t cp = 0; cp < kDenseChars; ++cp) {
      if (!dense_chars_[cp].blocks.empty()) each(cp, dense_chars_[cp]);
    }
    for (auto& [cp, list] : other_chars_) {
      if (!list.blocks.empty()) each(cp, list);
    }
  }

  // The characters' lists so far into the spill file, in code order, each as its code, its
  // length and its bytes. A list goes on from the last block put in, so the pieces of a
  // character, one after the other, are its whole list.
  bool SpillCharacters() {
    std::uint64_t start = spill_.size();
    std::string out;
    bool ok = true;
    EachCharList([&](char32_t cp, CharList& list) {
      ok = ok && PutPiece(out, cp, list.blocks);
      std::string().swap(list.blocks);
    });
    ok = ok && spill_.Append(out);
    char_runs_.push_back({start, spill_.size() - start});
    char_bytes_ = 0;
    if (!ok || char_runs_.size() < kMostCharacterRuns) return ok;
    // Many pieces: merged into one, so that the last merge reads few.
    start = spill_.size();
    out.clear();
    ok = MergeSpilledCharacters(
             [&](char32_t cp, std::string_view blocks) { return PutPiece(out, cp, blocks); }) &&
         spill_.Append(out);
    char_runs_.assign(1, {start, spill_.size() - start});
    return ok;
  }

  // The spilled lists, each character's pieces joined in the order they were spilled, to `put`
  // in code order; false on a fault or the first false of `put`.
  bool MergeSpilledCharacters(const std::function<bool(char32_t, std::string_view)>& put) {
    std::vector<SpillReader> runs;
    const std::size_t buffer =
        std::clamp<std::size_t>(char_held_ / char_runs_.size(), 16 << 10, 1 << 20);
    for (const auto& [offset, length] : char_runs_)
      runs.emplace_back(spill_, offset, length, buffer);
    using Head = std::pair<std::uint64_t, std::size_t>;  // a run's next character, the run
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::uint64_t cp;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].Varint(cp)) heads.push({cp, i});
    }
    std::string list;
    while (!heads.empty()) {
      const std::uint64_t at = heads.top().first;
      list.clear();
      while (!heads.empty() && heads.top().first == at) {
        SpillReader& r = runs[heads.top().second];
        const std::size_t i = heads.top().second;
        heads.pop();
        std::uint64_t length;
        if (!r.Varint(length) || !r.Bytes(length, list)) return false;
        if (r.Varint(cp)) heads.push({cp, i});
      }
      if (!put(static_cast<char32_t>(at), list)) return false;
    }
    return std::none_of(runs.begin(), runs.end(), [](const SpillReader& r) { return r.failed(); });
  }

  // Puts the pieces of a character's list at the end of `out`, written to the spill file a
  // megabyte at a time.
  bool PutPiece(std::string& out, char32_t cp, std::string_view blocks) {
    PutVarint(out, cp);
    PutVarint(out, blocks.size());
    out += blocks;
    if (out.size() < kSpillWrite) return true;
    const bool written = spill_.Append(out);
    out.clear();
    return written;
  }

  void PutCharacter(char32_t cp, std::string_view blocks) {
    sqlite3_bind_int64(char_row_->st, 1, static_cast<std::int64_t>(cp));
    Bind(*char_row_, 2, blocks);
    Step(*char_row_);
  }

  Db d_;
  bool ok_ = false;
  std::optional<Stmt> meta_, file_row_, block_row_, gram_row_, char_row_;
  GlyphTable glyphs_;
  std::string shown_;
  std::int64_t block_id_ = 0;
  // The blocks of each character: those below kDenseChars by their code, the others by a map.
  static constexpr char32_t kDenseChars = 0x10000;
  // The blocks of a character as the database keeps them: varints of their differences.
  struct CharList {
    std::uint32_t last = 0;  // the last block put in (blocks count from 1)
    std::string blocks;
  };
  std::vector<CharList> dense_chars_{kDenseChars};
  std::map<char32_t, CharList> other_chars_;
  SpillFile spill_;
  std::size_t char_held_;       // the bytes of the characters' lists held before they are spilled
  std::size_t char_bytes_ = 0;  // held now
  struct Stretch {
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::vector<Stretch> char_runs_;  // the characters' lists spilled, in order
  GramLists grams_;
};

// The blocks of one file into the database: false with `error` set when it cannot be read.
bool AddFile(Dos& dos, std::mutex& dos_lock, DatabaseBuilder& db, std::int64_t id,
             const CaptureFile& f, char* buffer, std::string* error) {
  StatusOr<std::unique_ptr<ByteFile>> opened = [&] {
    std::lock_guard<std::mutex> g(dos_lock);
    return dos.OpenBytes(f.dos_path);
  }();
  if (!opened.ok()) {
    *error = SjisToUtf8(f.dos_path) + ": cannot be read";
    return false;
  }
  std::unique_ptr<ByteFile> bytes = std::move(*opened);
  TextReader reader(*bytes, buffer, &dos_lock);
  std::string_view region;
  std::uint64_t line = 1;
  std::uint64_t offset = 0;  // of the region in the file: regions follow each other from 0
  while (db.ok() && reader.Next(region)) {
    std::size_t start = 0;
    while (start < region.size()) {
      std::size_t end = region.size();
      if (end - start > kBlockBytes)
        end = SkipLineEnd(region, LineEndAt(region, start + kBlockBytes));
      const std::string_view text = region.substr(start, end - start);
      db.Block(id, offset + start, line, text, reader.utf8());
      line += CountLineEnds(text);
      start = end;
    }
    offset += region.size();
  }
  if (reader.failed()) {
    *error = SjisToUtf8(f.dos_path) + ": read fault";
    return false;
  }
  db.File(id, f, reader.utf8());
  return true;
}

// Builds the database of one directory into a new file and puts it in place.
bool BuildDirectory(Dos& dos, std::mutex& dos_lock, const IndexPlace& place,
                    const std::string& dos_dir, const std::vector<const CaptureFile*>& files,
                    std::size_t held_bytes, bool ambiguous_wide, char* buffer, std::string* error) {
  const std::string target = DatabasePath(place, dos_dir);
  const std::string temp = target + ".new" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  bool ok = false;
  {
    DatabaseBuilder db(temp, place.dir, held_bytes, ambiguous_wide);
    db.Meta(dos_dir, place.drive_identity ? place.drive_identity(dos_dir[0]) : "");
    ok = db.ok();
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
      ok = AddFile(dos, dos_lock, db, static_cast<std::int64_t>(i + 1), *files[i], buffer, error);
    }
    if (ok) ok = db.Finish();
    if (!ok && error->empty()) *error = "cannot write the index " + temp + ": " + db.Error();
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    *error = "cannot write " + target;
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The blocks whose lists are the ones found, ascending: `list` ascending too, intersected with
// what `result` held, or taken whole the first time.
void Intersect(std::vector<std::uint32_t>& result, const std::vector<std::uint32_t>& list,
               bool& first) {
  if (first) {
    result = list;
    first = false;
    return;
  }
  std::vector<std::uint32_t> both;
  std::set_intersection(result.begin(), result.end(), list.begin(), list.end(),
                        std::back_inserter(both));
  result.swap(both);
}

// The blocks that hold every character of a short string (folded: its case forms too).
bool ShortCandidates(sqlite3* db, const std::u32string& cps, std::vector<std::uint32_t>& out) {
  Stmt q(db, "SELECT blocks FROM chars WHERE cp = ?");
  if (!q) return false;
  bool first = true;
  for (char32_t cp : cps) {
    sqlite3_reset(q.st);
    sqlite3_bind_int64(q.st, 1, static_cast<std::int64_t>(FoldCase(cp)));
    const int rc = sqlite3_step(q.st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    const std::vector<std::uint32_t> list =
        rc == SQLITE_ROW ? ReadDeltas(sqlite3_column_blob(q.st, 0), sqlite3_column_bytes(q.st, 0))
                         : std::vector<std::uint32_t>{};
    Intersect(out, list, first);
    if (out.empty()) break;
  }
  return true;
}

// The blocks that hold every trigram of a long string (folded).
bool LongCandidates(sqlite3* db, const std::u32string& cps, std::vector<std::uint32_t>& out) {
  Stmt q(db, "SELECT key, lists FROM grams WHERE key <= ? ORDER BY key DESC LIMIT 1");
  if (!q) return false;
  std::vector<std::uint64_t> keys;
  for (std::size_t i = 0; i + 3 <= cps.size(); ++i) {
    keys.push_back(GramKey(FoldCase(cps[i]), FoldCase(cps[i + 1]), FoldCase(cps[i + 2])));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  bool first = true;
  std::vector<std::uint32_t> list;
  for (std::uint64_t key : keys) {
    sqlite3_reset(q.st);
    sqlite3_bind_int64(q.st, 1, static_cast<std::int64_t>(key));
    const int rc = sqlite3_step(q.st);
    list.clear();
    if (rc == SQLITE_ROW) {
      const auto* row = static_cast<const char*>(sqlite3_column_blob(q.st, 1));
      const std::string_view bytes(row ? row : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(q.st, 1)));
      if (!FindGram(bytes, static_cast<std::uint64_t>(sqlite3_column_int64(q.st, 0)), key, list))
        return false;
    } else if (rc != SQLITE_DONE) {
      return false;
    }
    Intersect(out, list, first);
    if (out.empty()) break;
  }
  return true;
}

// Where the blocks `ids` are in the files searched (`by_id`: file id -> index in `out`); false
// when a block is missing or does not lie within its file as it was indexed.
bool PlaceBlocks(sqlite3* db, const std::vector<std::uint32_t>& ids,
                 const std::map<std::int64_t, std::size_t>& by_id,
                 const std::vector<CaptureFile>& files, std::vector<IndexedFile>& out) {
  Stmt b(db, "SELECT file, first_line, offset, length FROM blocks WHERE id = ?");
  if (!b) return false;
  for (std::uint32_t id : ids) {
    sqlite3_reset(b.st);
    sqlite3_bind_int64(b.st, 1, id);
    if (sqlite3_step(b.st) != SQLITE_ROW) return false;
    auto it = by_id.find(sqlite3_column_int64(b.st, 0));
    if (it == by_id.end()) continue;  // a file not searched this time
    const std::int64_t offset = sqlite3_column_int64(b.st, 2);
    const std::int64_t length = sqlite3_column_int64(b.st, 3);
    if (offset < 0 || length <= 0 || length > static_cast<std::int64_t>(TextReader::kBufferSize) ||
        offset > files[it->second].size - length) {
      return false;
    }
    IndexBlock block;
    block.first_line = static_cast<std::uint64_t>(sqlite3_column_int64(b.st, 1));
    block.offset = static_cast<std::uint64_t>(offset);
    block.length = static_cast<std::size_t>(length);
    std::vector<IndexBlock>& blocks = out[it->second].blocks;
    if (!blocks.empty() && blocks.back().offset >= block.offset) return false;  // in file order
    blocks.push_back(block);
  }
  return true;
}

// Whether a database kept reads whole and each of its blocks lies within its file.
bool Sound(sqlite3* db) {
  Stmt check(db, "PRAGMA quick_check");
  if (!check || sqlite3_step(check.st) != SQLITE_ROW ||
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check.st, 0))) != "ok") {
    return false;
  }
  Stmt blocks(db,
              "SELECT count(*) FROM blocks LEFT JOIN files ON blocks.file = files.id"
              " WHERE files.id IS NULL OR offset < 0 OR length <= 0 OR length > ?"
              " OR offset > files.size - length");
  if (!blocks) return false;
  sqlite3_bind_int64(blocks.st, 1, static_cast<std::int64_t>(TextReader::kBufferSize));
  return sqlite3_step(blocks.st) == SQLITE_ROW && sqlite3_column_int64(blocks.st, 0) == 0;
}

}  // namespace

namespace {

// Runs `work` on `jobs` threads (0: one a core; never more than `tasks`), this one among them,
// and waits for all of them.
void RunOnThreads(int jobs, std::size_t tasks, const std::function<void()>& work) {
  unsigned threads = jobs > 0 ? static_cast<unsigned>(jobs) : std::thread::hardware_concurrency();
  threads = std::clamp<unsigned>(threads, 1, 64);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < tasks; ++t) {
    if (!AddSpareThread(pool, work)) break;  // the threads there are take the rest
  }
  work();
  for (std::thread& t : pool) t.join();
}

// What one directory's database found: the blocks that may hold the string, of how many.
struct DirectoryFound {
  Db d;
  std::map<std::int64_t, std::size_t> by_id;  // file id in the database -> index in `files`
  std::vector<std::uint32_t> ids;
  std::uint64_t blocks = 0;
};

// The candidate blocks of the directory's files, in `found` (and whether each file is UTF-8,
// in `out`): false when its database cannot be trusted or a file is not fresh in it.
bool FindInDirectory(const IndexPlace& place, const std::string& dir,
                     const std::vector<std::size_t>& members, const std::vector<CaptureFile>& files,
                     const std::u32string& cps, DirectoryFound& found,
                     std::vector<IndexedFile>& out) {
  std::map<std::string, FileRow> rows;
  const std::string identity = place.drive_identity ? place.drive_identity(dir[0]) : "";
  if (!OpenTrusted(found.d, DatabasePath(place, dir), identity, dir, rows)) return false;
  for (std::size_t i : members) {
    if (!Fresh(rows, files[i])) return false;
    const FileRow& r = rows.at(NameOf(files[i].dos_path));
    found.by_id[r.id] = i;
    out[i].utf8 = r.utf8;
  }
  sqlite3* db = found.d.db;
  if (!(cps.size() < 3 ? ShortCandidates(db, cps, found.ids) : LongCandidates(db, cps, found.ids)))
    return false;
  Stmt count(db, "SELECT max(id) FROM blocks");
  if (!count || sqlite3_step(count.st) != SQLITE_ROW) return false;
  found.blocks = static_cast<std::uint64_t>(sqlite3_column_int64(count.st, 0));
  return true;
}

}  // namespace

std::optional<std::vector<IndexedFile>> IndexCandidates(const IndexPlace& place,
                                                        const std::vector<CaptureFile>& files,
                                                        std::string_view pattern, bool ignore_case,
                                                        bool ambiguous_wide) {
  // The lists hold every character folded, so they serve with -i and without alike.
  (void)ignore_case;
  (void)ambiguous_wide;
  if (place.dir.empty() || files.empty()) return std::nullopt;
  const std::u32string cps = CodePoints(pattern);
  // Line ends are in no list (no line holds one).
  if (cps.empty() || cps.find_first_of(U"\r\n") != std::u32string::npos) return std::nullopt;
  // Before SQLite is first used: no statistics of memory kept under one lock for all threads.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::vector<IndexedFile> out(files.size());
  // The directories' databases are read on several threads (each its own connection, each
  // writing only its own files' entries), first the candidates and then where they are.
  const auto dirs = ByDirectory(files);
  std::vector<DirectoryFound> found(dirs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto each_directory = [&](auto step) {
    next = 0;
    RunOnThreads(8, dirs.size(), [&] {
      for (std::size_t i; !failed && (i = next++) < dirs.size();) {
        if (!step(i)) failed = true;
      }
    });
  };
  each_directory([&](std::size_t i) {
    return FindInDirectory(place, dirs[i].first, dirs[i].second, files, cps, found[i], out);
  });
  if (failed) return std::nullopt;
  // Where the string is in more than a sixteenth of the blocks, reading them one by one costs
  // more than the scan of every file on every core: the search scans then.
  std::uint64_t blocks_found = 0;
  std::uint64_t blocks_all = 0;
  for (const DirectoryFound& f : found) {
    blocks_found += f.ids.size();
    blocks_all += f.blocks;
  }
  if (blocks_found > 64 && blocks_found * 16 > blocks_all) return std::nullopt;
  each_directory([&](std::size_t i) {
    return PlaceBlocks(found[i].d.db, found[i].ids, found[i].by_id, files, out);
  });
  if (failed) return std::nullopt;
  return out;
}

namespace {

// Makes the cache directory and the one above it, for the user alone; says why on `err_fd` and
// gives false when it cannot.
bool MakeCacheDirectory(const std::string& dir, int err_fd) {
  const std::size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(dir.substr(0, slash).c_str(), 0700);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    WriteAll(err_fd, "qiv98: cannot make " + dir + ": " + std::strerror(errno) + "\n");
    return false;
  }
  return true;
}

// Removes what a build that did not end (a signal, the machine going down) left of a database
// it was making: `<16 hex digits>.db.new<pid>`, of a process that no longer runs, untouched for
// ten minutes (a build writes to it all the time, also one on another machine of a shared home).
void RemoveStaleBuilds(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  constexpr std::string_view kNew = ".db.new";
  const std::time_t old = std::time(nullptr) - 600;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() <= 16 + kNew.size() || name.size() > 16 + kNew.size() + 9 ||
        name.substr(16, kNew.size()) != kNew ||
        !std::all_of(name.begin(), name.begin() + 16,
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      continue;
    }
    const std::string_view digits = name.substr(16 + kNew.size());
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    struct stat st;
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH ||
        ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_mtime > old) {
      continue;
    }
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Whether the database kept for `dir` holds these files, each as it is now, and reads whole.
bool KeptIndexFresh(const IndexPlace& place, const std::string& dir,
                    const std::vector<const CaptureFile*>& files) {
  Db d;
  std::map<std::string, FileRow> rows;
  const std::string identity = place.drive_identity ? place.drive_identity(dir[0]) : "";
  bool fresh =
      OpenTrusted(d, DatabasePath(place, dir), identity, dir, rows) && rows.size() == files.size();
  for (const CaptureFile* f : files) fresh = fresh && Fresh(rows, *f);
  return fresh && Sound(d.db);
}

}  // namespace

int BuildIndex(Dos& dos, const std::vector<std::string>& paths, const IndexPlace& place, int jobs,
               bool ambiguous_wide, int out_fd, int err_fd, std::size_t held_bytes) {
  EnsureUtf8Locale();  // the shown text's glyphs are counted in the C library's columns
  // The threads build databases of their own: no statistics of memory kept under one lock for
  // all of them (before SQLite is first used).
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (place.dir.empty()) {
    WriteAll(err_fd, "qiv98: no cache directory for the index (set XDG_CACHE_HOME or HOME)\n");
    return 2;
  }
  if (!MakeCacheDirectory(place.dir, err_fd)) return 2;
  RemoveStaleBuilds(place.dir);
  CaptureFiles found = FindCaptureFiles(dos, paths, false);
  int status = 0;
  for (const std::string& m : found.missing) {
    WriteAll(err_fd, "qiv98: " + SjisToUtf8(m) + ": no such file or directory\n");
    status = 2;
  }
  const auto dirs = ByDirectory(found.files);
  // The largest directories first, so that the threads end at about the same time.
  std::vector<std::uint64_t> bytes(dirs.size());
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    for (std::size_t m : dirs[d].second)
      bytes[d] += static_cast<std::uint64_t>(found.files[m].size);
  }
  std::vector<std::size_t> order(dirs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
  std::mutex dos_lock;
  std::mutex report_lock;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> built{0};
  std::atomic<std::size_t> kept{0};
  std::atomic<bool> failed{false};
  RunOnThreads(jobs, dirs.size(), [&] {
    std::unique_ptr<char[]> buffer(new char[TextReader::kBufferSize]);
    for (;;) {
      const std::size_t i = next++;
      if (i >= dirs.size()) break;
      const auto& [dir, members] = dirs[order[i]];
      std::vector<const CaptureFile*> files;
      for (std::size_t m : members) files.push_back(&found.files[m]);
      std::string error;
      if (KeptIndexFresh(place, dir, files)) {
        ++kept;
      } else if (BuildDirectory(dos, dos_lock, place, dir, files, held_bytes, ambiguous_wide,
                                buffer.get(), &error)) {
        ++built;
      } else {
        failed = true;
        std::lock_guard<std::mutex> g(report_lock);
        WriteAll(err_fd, "qiv98: " + error + "\n");
      }
    }
  });
  WriteAll(out_fd, "qiv98: index of " + std::to_string(found.files.size()) + " files in " +
                       std::to_string(dirs.size()) + " directories: " + std::to_string(built) +
                       " made, " + std::to_string(kept) + " fresh (" + place.dir + ")\n");
  return failed || status != 0 ? 2 : 0;
}

}  // namespace qiv
