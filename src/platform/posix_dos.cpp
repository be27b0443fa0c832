#include "platform/posix_dos.h"

#include "platform/errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos_names.h"
#include "platform/encoding.h"

namespace qiv {

namespace {

// A listing whose directory changed less than this long before it was read may have missed a
// change made within the same tick of the file system's clock; it is read again when next used.
constexpr std::int64_t kSettleNs = 1'000'000'000;

std::int64_t Ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The DOS view of one host directory, read once. The names are kept in one block: for each entry
// its DOS name followed by its host name.
struct Listing {
  struct Entry {
    std::uint32_t at = 0;  // position of the DOS name in `names`
    std::uint16_t host_len = 0;
    std::uint8_t dos_len = 0;
    bool dir = false;
  };
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  bool settled = false;
  bool readable = false;
  bool read_only_fs = false;  // on a file system mounted read-only
  std::string names;
  std::vector<Entry> entries;  // in DOS name order

  std::string_view Dos(const Entry& e) const { return {names.data() + e.at, e.dos_len}; }
  std::string_view Host(const Entry& e) const {
    return {names.data() + e.at + e.dos_len, e.host_len};
  }
  const Entry* Find(std::string_view dos_name) const {
    auto it = std::lower_bound(
        entries.begin(), entries.end(), dos_name,
        [this](const Entry& e, std::string_view name) { return DosNameLess(Dos(e), name); });
    return it != entries.end() && Dos(*it) == dos_name ? &*it : nullptr;
  }
};

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether an entry found under `dos_name` has exactly that host name, in plain ASCII. No other
// host name can take such a DOS name from it: every other name that folds to it differs by a
// lower-case letter or a byte above 7Fh, and so comes later in the host byte order in which
// names are claimed. New entries in its directory therefore never move it.
bool OwnName(std::string_view host_name, std::string_view dos_name) {
  return host_name == dos_name && IsAscii(dos_name);
}

// Names read from a host directory, before they have DOS names.
struct RawNames {
  struct Name {
    std::uint32_t at;
    std::uint16_t len;
    bool dir;
  };
  std::string bytes;
  std::vector<Name> names;
  std::string_view View(const Name& n) const { return {bytes.data() + n.at, n.len}; }
};

// A host name in Shift-JIS, as it is named by (plain ASCII needs no conversion).
std::string HostNameToSjis(std::string_view host) {
  return IsAscii(host) ? std::string(host) : Utf8ToSjis(host);
}

// Gives DOS names to the entries of a directory: valid 8.3 names are their own (upper-cased),
// the first in host byte order of those folding to one name; the rest get the lowest free alias,
// in host byte order.
void NameEntries(RawNames& raw, Listing& out) {
  const std::vector<RawNames::Name>& names = raw.names;
  const std::size_t n = names.size();
  std::vector<std::string> dos(n);   // at most 12 bytes each: no storage of their own
  std::vector<std::string> sjis(n);  // kept only for the names that need an alias
  std::vector<std::size_t> own;      // valid names, by DOS name, then host name
  std::vector<std::size_t> unnamed;
  own.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string converted = HostNameToSjis(raw.View(names[i]));
    if (IsValidDosName(converted)) {
      dos[i] = DosUpper(converted);
      own.push_back(i);
    } else {
      sjis[i] = std::move(converted);
      unnamed.push_back(i);
    }
  }
  std::sort(own.begin(), own.end(), [&](std::size_t a, std::size_t b) {
    if (dos[a] != dos[b]) return DosNameLess(dos[a], dos[b]);
    return raw.View(names[a]) < raw.View(names[b]);
  });
  // Of the names folding to one DOS name only the first keeps it.
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t k = 0; k < own.size(); ++k) {
    std::size_t i = own[k];
    if (k > 0 && dos[i] == dos[own[k - 1]]) {
      sjis[i] = HostNameToSjis(raw.View(names[i]));
      unnamed.push_back(i);
    } else {
      order.push_back(i);
    }
  }
  if (!unnamed.empty()) {
    for (std::size_t i : unnamed) dos[i].clear();
    std::sort(unnamed.begin(), unnamed.end(), [&](std::size_t a, std::size_t b) {
      return raw.View(names[a]) < raw.View(names[b]);
    });
    std::unordered_set<std::string_view> taken;
    taken.reserve(n);
    for (std::size_t i : order) taken.insert(dos[i]);
    // Aliases of one form are numbered on from the last one given, so that a directory of many
    // similar names is named in one pass.
    std::unordered_map<std::string, int> next_n;
    for (std::size_t i : unnamed) {
      int& k = next_n.try_emplace(DosAlias(sjis[i], 1), 1).first->second;
      for (;; ++k) {
        std::string alias = DosAlias(sjis[i], k);
        if (!taken.contains(alias)) {
          dos[i] = std::move(alias);
          taken.insert(dos[i]);
          ++k;
          break;
        }
      }
      order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [&dos](std::size_t a, std::size_t b) { return DosNameLess(dos[a], dos[b]); });
  }
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) bytes += dos[i].size() + names[i].len;
  out.names.reserve(bytes);
  out.entries.reserve(n);
  for (std::size_t i : order) {
    Listing::Entry e;
    e.at = static_cast<std::uint32_t>(out.names.size());
    e.dos_len = static_cast<std::uint8_t>(dos[i].size());
    e.host_len = names[i].len;
    e.dir = names[i].dir;
    out.names += dos[i];
    out.names += raw.View(names[i]);
    out.entries.push_back(e);
  }
}

// The find-first information of a host file or directory (`name` relative to the directory
// open as `dfd`), or false when it is gone or is no longer of the kind it was listed as.
bool StatEntry(int dfd, const char* name, bool want_dir, std::string_view dos_name,
               bool read_only_fs, const HostUser& user, FindEntry& e) {
  struct stat st;
  if (::fstatat(dfd, name, &st, 0) != 0) return false;
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir != want_dir || (!is_dir && !S_ISREG(st.st_mode))) return false;
  e.name = dos_name;
  if (is_dir) {
    e.attr = kAttrDirectory;
    e.size = 0;
  } else {
    e.attr = kAttrArchive;
    if (read_only_fs || !HostWritable(st.st_mode, st.st_uid, st.st_gid, user)) {
      e.attr |= kAttrReadOnly;
    }
    e.size = static_cast<std::int64_t>(st.st_size);
  }
  struct tm lt;
  time_t t = st.st_mtime;
  if (localtime_r(&t, &lt) == nullptr) {
    e.time = PackDosTime(1980, 1, 1, 0, 0, 0);
  } else {
    e.time =
        PackDosTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  }
  return true;
}

// The matches of one search, given out one by one with their current host information. The
// directory stays open (as a path handle only) while matches are left, so that each one costs a
// lookup in it rather than a walk of the whole host path.
class PosixSearch : public DirSearch {
 public:
  struct Item {
    std::string_view host_name;  // into the listing, or "." / ".."
    std::string_view dos_name;
    bool dir;
  };
  PosixSearch(std::shared_ptr<const Listing> listing, std::string host_dir,
              std::shared_ptr<const HostUser> user, std::vector<Item> items)
      : listing_(std::move(listing)),
        host_dir_(std::move(host_dir)),
        user_(std::move(user)),
        items_(std::move(items)) {}
  ~PosixSearch() override { Close(); }
  PosixSearch(const PosixSearch&) = delete;
  PosixSearch& operator=(const PosixSearch&) = delete;

  bool Next(FindEntry& e) override {
    while (next_ < items_.size()) {
      const Item& it = items_[next_++];
      std::string name(it.host_name);
      // A lone match (the common probe for one name) is not worth opening the directory for.
      if (dfd_ == kNotOpened && next_ > 1) {
        dfd_ = ::open(host_dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      bool ok = dfd_ >= 0 ? StatEntry(dfd_, name.c_str(), it.dir, it.dos_name,
                                      listing_->read_only_fs, *user_, e)
                          : StatEntry(AT_FDCWD, JoinHost(host_dir_, name).c_str(), it.dir,
                                      it.dos_name, listing_->read_only_fs, *user_, e);
      if (ok) return true;
    }
    Close();
    return false;
  }

 private:
  static constexpr int kNotOpened = -2;
  void Close() {
    if (dfd_ >= 0) ::close(dfd_);
    dfd_ = -1;
  }

  std::shared_ptr<const Listing> listing_;  // keeps the names alive
  std::string host_dir_;
  std::shared_ptr<const HostUser> user_;
  std::vector<Item> items_;
  std::size_t next_ = 0;
  int dfd_ = kNotOpened;
};

// A text file read line by line through a fixed buffer. The bytes already read when the file was
// opened (`head`) come first; when they are the whole file (`whole`) the file is not read again.
class PosixText : public TextFile {
 public:
  PosixText(int fd, bool utf8, bool failed, std::string head, bool whole)
      : fd_(fd),
        utf8_(utf8),
        failed_(failed),
        whole_(whole),
        head_(std::move(head)),
        reader_([this](char* buf, std::size_t n) -> long { return Fill(buf, n); },
                whole ? head_.size() : 64 * 1024) {
    if (whole_ && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~PosixText() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixText(const PosixText&) = delete;
  PosixText& operator=(const PosixText&) = delete;

  Read ReadLine(Str255& line) override {
    if (failed_) return Read::kError;
    // A UTF-8 line shrinks when converted; 1024 bytes of it give more than 255 bytes of
    // Shift-JIS, so keeping that much loses nothing of the line's first 255 bytes.
    Read r = reader_.Next(text_, utf8_ ? 1024 : Str255::kCapacity);
    if (r == Read::kLine) line.Assign(utf8_ ? Utf8ToSjis(text_) : text_);
    return r;
  }

 private:
  long Fill(char* buf, std::size_t n) {
    if (head_pos_ < head_.size()) {
      std::size_t k = std::min(n, head_.size() - head_pos_);
      std::copy_n(head_.data() + head_pos_, k, buf);
      head_pos_ += k;
      return static_cast<long>(k);
    }
    if (whole_ || fd_ < 0) return 0;
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0 || errno != EINTR) return static_cast<long>(r);
    }
  }

  int fd_;
  bool utf8_;
  bool failed_;
  bool whole_;
  std::string head_;
  std::size_t head_pos_ = 0;
  std::string text_;
  DosLineReader reader_;
};

int OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kErrAccessDenied;
    default:
      return kErrGeneralFailure;
  }
}

std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      return e.substr(name.size() + 1);
    }
  }
  return {};
}

// An absolute host directory: relative ones from `cwd`; links resolved when it exists.
std::string AbsoluteDir(const std::string& dir, const std::string& cwd) {
  std::string abs = (!dir.empty() && dir[0] == '/') ? dir : JoinHost(cwd, dir);
  char buf[PATH_MAX];
  if (::realpath(abs.c_str(), buf) != nullptr) return buf;
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

}  // namespace

PosixDosConfig MakePosixDosConfig(const std::vector<std::pair<char, std::string>>& drive_options,
                                  std::vector<std::string> env_utf8, std::string host_cwd,
                                  std::string program_name_upper) {
  PosixDosConfig c;
  std::map<char, std::string> raw;
  for (const std::string& e : env_utf8) {
    constexpr std::string_view kPrefix = "QIV98_DRIVE_";
    if (e.size() > kPrefix.size() + 1 && e.compare(0, kPrefix.size(), kPrefix) == 0 &&
        e[kPrefix.size() + 1] == '=') {
      char l = static_cast<char>(e[kPrefix.size()] & ~0x20);
      if (l >= 'A' && l <= 'Z') raw.try_emplace(l, e.substr(kPrefix.size() + 2));
    }
  }
  std::map<char, std::string> from_options;
  for (const auto& [letter, dir] : drive_options) {
    char l = static_cast<char>(letter & ~0x20);
    if (l >= 'A' && l <= 'Z') from_options[l] = dir;
  }
  for (auto& [l, dir] : from_options) raw[l] = dir;
  for (const auto& [l, dir] : raw) {
    if (!dir.empty()) c.mounts[l] = AbsoluteDir(dir, host_cwd);
  }
  if (c.mounts.empty()) c.mounts['C'] = AbsoluteDir(".", host_cwd);

  std::string home = EnvValue(env_utf8, "QIV98_HOME");
  if (home.empty()) {
    std::string xdg = EnvValue(env_utf8, "XDG_CONFIG_HOME");
    if (!xdg.empty()) {
      home = JoinHost(xdg, "qiv98");
    } else {
      std::string h = EnvValue(env_utf8, "HOME");
      if (!h.empty()) home = JoinHost(JoinHost(h, ".config"), "qiv98");
    }
  }
  for (char l = 'Z'; l >= 'A'; --l) {
    if (c.mounts.count(l) == 0) {
      c.program_drive = l;
      c.mounts[l] = home.empty() ? std::string() : AbsoluteDir(home, host_cwd);
      break;
    }
  }
  c.host_cwd = std::move(host_cwd);
  c.program_name_upper = std::move(program_name_upper);
  c.env_utf8 = std::move(env_utf8);
  return c;
}

HostUser HostUser::Current() {
  HostUser u;
  u.uid = ::geteuid();
  u.gid = ::getegid();
  int n = ::getgroups(0, nullptr);
  if (n > 0) {
    u.groups.resize(static_cast<std::size_t>(n));
    n = ::getgroups(n, u.groups.data());
    u.groups.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return u;
}

bool HostWritable(mode_t mode, uid_t owner, gid_t group, const HostUser& user) {
  if (user.uid == 0) return true;
  if (owner == user.uid) return (mode & S_IWUSR) != 0;
  if (group == user.gid ||
      std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) {
    return (mode & S_IWGRP) != 0;
  }
  return (mode & S_IWOTH) != 0;
}

struct PosixDos::Impl {
  // A DOS directory as last found on the host: its host path, and the listings of the
  // directories above it that named a step of the way by anything but the step's own host name
  // (those are read again before the path is trusted; the others cannot have moved).
  struct DirPath {
    std::string host;
    std::vector<std::pair<std::string, std::shared_ptr<const Listing>>> checks;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // A DOS directory ready to be searched: its host path and its current listing (null when the
  // directory does not exist).
  struct Dir {
    std::string host;
    std::shared_ptr<const Listing> listing;
  };

  PosixDosConfig cfg;
  std::vector<std::string> env_sjis;
  char current = 'C';
  std::map<char, std::string> cwd;  // per drive, without drive and leading "\"
  std::unordered_map<std::string, std::shared_ptr<const Listing>> cache;
  std::unordered_map<std::string, DirPath, Hash, std::equal_to<>> dir_paths;  // by full DOS path
  std::unordered_map<dev_t, bool> read_only_devs;
  std::shared_ptr<const HostUser> user = std::make_shared<const HostUser>(HostUser::Current());
  std::size_t reads = 0;

  const std::string* MountOf(char letter) const {
    auto it = cfg.mounts.find(letter);
    return it == cfg.mounts.end() ? nullptr : &it->second;
  }

  Str255 Full(std::string_view path) const {
    return ExpandDosPath(path, current, [this](char l) {
      auto it = cwd.find(l);
      return it == cwd.end() ? std::string() : it->second;
    });
  }

  // The listing of a host directory, read again when the directory changed since; null when it
  // is not a directory (or is gone).
  std::shared_ptr<const Listing> Get(const std::string& host_dir) {
    struct stat st;
    if (host_dir.empty() || ::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return nullptr;
    }
    auto it = cache.find(host_dir);
    if (it != cache.end()) {
      const Listing& l = *it->second;
      if (l.settled && l.dev == st.st_dev && l.ino == st.st_ino && l.mtime == Ns(st.st_mtim) &&
          l.ctime == Ns(st.st_ctim)) {
        return it->second;
      }
    }
    auto fresh = std::make_shared<Listing>();
    Read(host_dir, st, *fresh);
    cache[host_dir] = fresh;
    return fresh;
  }

  // Whether the file system of a directory is mounted read-only, asked once per device.
  bool ReadOnlyFs(const std::string& host_dir, dev_t dev) {
    auto it = read_only_devs.find(dev);
    if (it != read_only_devs.end()) return it->second;
    struct statvfs vfs;
    bool ro = ::statvfs(host_dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
    read_only_devs.emplace(dev, ro);
    return ro;
  }

  void Read(const std::string& host_dir, const struct stat& st, Listing& l) {
    ++reads;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = Ns(st.st_mtim);
    l.ctime = Ns(st.st_ctim);
    l.settled = l.mtime < Ns(now) - kSettleNs;
    l.read_only_fs = ReadOnlyFs(host_dir, st.st_dev);
    DIR* d = ::opendir(host_dir.c_str());
    if (d == nullptr) return;  // unreadable: nothing to find
    l.readable = true;
    RawNames raw;
    int dfd = ::dirfd(d);
    while (dirent* de = ::readdir(d)) {
      if (de->d_name[0] == '.') continue;  // hidden, and the "." and ".." of the host
      bool dir;
      if (de->d_type == DT_DIR) {
        dir = true;
      } else if (de->d_type == DT_REG) {
        dir = false;
      } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
        struct stat es;  // follows links; a dangling or looping one fails
        if (::fstatat(dfd, de->d_name, &es, 0) != 0) continue;
        if (S_ISDIR(es.st_mode)) {
          dir = true;
        } else if (S_ISREG(es.st_mode)) {
          dir = false;
        } else {
          continue;
        }
      } else {
        continue;
      }
      std::size_t len = std::strlen(de->d_name);
      // The names of one directory stay far below 4 GiB; a name longer than a host name can be
      // is no entry.
      if (len > UINT16_MAX || raw.bytes.size() + len > UINT32_MAX / 2) continue;
      raw.names.push_back(
          {static_cast<std::uint32_t>(raw.bytes.size()), static_cast<std::uint16_t>(len), dir});
      raw.bytes.append(de->d_name, len);
    }
    ::closedir(d);
    NameEntries(raw, l);
  }

  // A full DOS directory path (as Full gives it) found afresh, one listing per step.
  std::optional<DirPath> Walk(std::string_view full) {
    const std::string* root = MountOf(PathDrive(full));
    if (root == nullptr || root->empty()) return std::nullopt;
    DirPath p;
    p.host = *root;
    for (std::string_view comp : PathComponents(full)) {
      std::shared_ptr<const Listing> l = Get(p.host);
      if (l == nullptr) return std::nullopt;
      const Listing::Entry* e = l->Find(comp);
      if (e == nullptr || !e->dir) return std::nullopt;
      std::string_view host_name = l->Host(*e);
      if (!OwnName(host_name, comp)) p.checks.emplace_back(p.host, l);
      p.host = JoinHost(p.host, host_name);
    }
    return p;
  }

  // A full DOS directory path to its host directory and listing. The way found last time is
  // taken again when it still holds: only the directory itself is looked at, and those above it
  // that could now name the way differently.
  Dir OpenDir(std::string_view full) {
    auto it = dir_paths.find(full);
    if (it != dir_paths.end()) {
      const DirPath& p = it->second;
      bool holds = std::all_of(p.checks.begin(), p.checks.end(),
                               [this](const auto& c) { return Get(c.first) == c.second; });
      if (holds) {
        if (std::shared_ptr<const Listing> l = Get(p.host)) return {p.host, std::move(l)};
      }
      dir_paths.erase(it);  // moved, renamed or gone: found afresh
    }
    std::optional<DirPath> p = Walk(full);
    if (!p) return {};
    std::shared_ptr<const Listing> l = Get(p->host);
    if (l == nullptr) return {};
    Dir d{p->host, l};
    dir_paths.emplace(std::string(full), std::move(*p));
    return d;
  }

  // The listing of a DOS directory as last read, without a look at the host, for a way there
  // that runs through own names only (empty otherwise, or when it was never found).
  Dir Known(std::string_view full) const {
    auto it = dir_paths.find(full);
    if (it == dir_paths.end() || !it->second.checks.empty()) return {};
    auto c = cache.find(it->second.host);
    if (c == cache.end()) return {};
    return {it->second.host, c->second};
  }

  // The DOS path of a host directory below a mount root, as far as it can be reached.
  std::string DosPathOf(const std::string& root, const std::string& host_dir) {
    std::string dos;
    std::string host = root;
    std::string_view rest = std::string_view(host_dir).substr(root.size());
    while (!rest.empty()) {
      while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
      std::size_t slash = rest.find('/');
      std::string_view name = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      if (name.empty()) break;
      std::shared_ptr<const Listing> l = Get(host);
      if (l == nullptr) break;
      auto it = std::find_if(l->entries.begin(), l->entries.end(),
                             [&l, name](const auto& e) { return e.dir && l->Host(e) == name; });
      if (it == l->entries.end()) break;  // hidden or gone: stop at the part that is reachable
      if (!dos.empty()) dos.push_back('\\');
      dos += l->Dos(*it);
      host = JoinHost(host, name);
    }
    return dos;
  }
};

PosixDos::PosixDos(PosixDosConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(config);
  for (const std::string& e : impl_->cfg.env_utf8) impl_->env_sjis.push_back(Utf8ToSjis(e));
  // Start: the user's mount that holds the working directory most deeply, else the lowest one.
  std::string cwd = AbsoluteDir(".", impl_->cfg.host_cwd);
  char best = 0;
  std::size_t best_len = 0;
  for (const auto& [l, root] : impl_->cfg.mounts) {
    if (l == impl_->cfg.program_drive || root.empty()) continue;
    bool holds = cwd == root || root == "/" ||
                 (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 &&
                  cwd[root.size()] == '/');
    if (holds && (best == 0 || root.size() > best_len)) {
      best = l;
      best_len = root.size();
    }
  }
  if (best != 0) {
    impl_->current = best;
    impl_->cwd[best] = impl_->DosPathOf(impl_->cfg.mounts[best], cwd);
  } else {
    for (const auto& [l, root] : impl_->cfg.mounts) {
      if (l != impl_->cfg.program_drive) {
        impl_->current = l;
        break;
      }
    }
    if (best == 0 && impl_->cfg.mounts.size() == 1) impl_->current = impl_->cfg.program_drive;
  }
}

PosixDos::~PosixDos() = default;

bool PosixDos::IsMounted(char letter) const {
  return impl_->MountOf(static_cast<char>(letter & ~0x20)) != nullptr;
}

void PosixDos::ForgetListings() {
  impl_->cache.clear();
  impl_->dir_paths.clear();
}
std::size_t PosixDos::listings_read() const {
  return impl_->reads;
}
bool PosixDos::LookupCached(const std::string& host_dir, std::string_view dos_name) {
  auto it = impl_->cache.find(host_dir);
  return it != impl_->cache.end() && it->second->Find(dos_name) != nullptr;
}

std::string PosixDos::HostPath(std::string_view dos_path) {
  std::string path(dos_path);
  if (!(path.size() >= 3 && PathDrive(path) != 0 && path[2] == '\\')) {
    // Not a full path: the current drive and directories in front, as DOS would take it.
    std::string_view rest = path;
    char drive = impl_->current;
    if (PathDrive(path) != 0) {
      drive = PathDrive(path);
      rest.remove_prefix(2);
    }
    std::string prefix = std::string(1, drive) + ":\\";
    if (rest.empty() || rest[0] != '\\') {
      std::string cur = impl_->cwd[drive];
      if (!cur.empty()) prefix += cur + "\\";
    } else {
      rest.remove_prefix(1);
    }
    path = prefix + std::string(rest);
  }
  char drive = PathDrive(path);
  const std::string* root = impl_->MountOf(drive);
  if (root == nullptr || root->empty()) return {};
  // Components split at "\" outside double-byte characters.
  std::vector<std::string> host_parts;  // the host path below the root, by component
  std::vector<bool> exists_stack;       // whether each part is an existing directory's name
  std::string_view rest = std::string_view(path).substr(3);
  bool trailing = !rest.empty() && rest.back() == '\\';
  std::vector<std::string_view> comps;
  std::size_t start = 0;
  for (std::size_t i = 0; i < rest.size();) {
    std::size_t len = DosCharLength(rest, i);
    if (len == 1 && rest[i] == '\\') {
      comps.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
    i += len;
  }
  comps.push_back(rest.substr(start));
  for (std::string_view c : comps) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!host_parts.empty()) {
        host_parts.pop_back();
        exists_stack.pop_back();
      }
      continue;
    }
    bool parent_exists = exists_stack.empty() || exists_stack.back();
    std::shared_ptr<const Listing> l;
    const Listing::Entry* e = nullptr;
    if (parent_exists) {
      std::string host = *root;
      for (const std::string& p : host_parts) host = JoinHost(host, p);
      l = impl_->Get(host);
      if (l != nullptr) e = l->Find(DosComponent(c));
    }
    if (e != nullptr) {
      host_parts.emplace_back(l->Host(*e));
      exists_stack.push_back(e->dir);
    } else {
      host_parts.push_back(SjisToUtf8(c));
      exists_stack.push_back(false);
    }
  }
  std::string out = *root;
  for (const std::string& p : host_parts) out = JoinHost(out, p);
  if (trailing && out.back() != '/') out.push_back('/');
  return out;
}

std::uint8_t PosixDos::CurrentDrive() {
  return static_cast<std::uint8_t>(impl_->current - 'A' + 1);
}

std::optional<Str67> PosixDos::CurrentDir(std::uint8_t drive) {
  char l = drive == 0 ? impl_->current : static_cast<char>('A' + drive - 1);
  if (drive > 26 || impl_->MountOf(l) == nullptr) return std::nullopt;
  return Str67(impl_->cwd[l]);
}

bool PosixDos::ChangeDir(std::string_view full_path) {
  Str255 full = impl_->Full(full_path);
  if (impl_->OpenDir(full.view()).listing == nullptr) return false;
  impl_->current = full[0];
  impl_->cwd[full[0]] = std::string(full.view().substr(3));
  return true;
}

Str255 PosixDos::FullPath(std::string_view path) {
  return impl_->Full(path);
}

std::unique_ptr<DirSearch> PosixDos::FindFirst(std::string_view pattern, std::uint8_t attr,
                                               FindEntry& first) {
  SearchPath sp = SplitSearchPath(pattern);
  Str255 dir = impl_->Full(sp.dir);
  DosPattern pat(sp.pattern);
  bool dirs = (attr & kAttrDirectory) != 0;
  std::optional<std::string> exact = pat.ExactName();
  if (exact && !exact->empty()) {
    // One name that is its own host name, in a directory reached by own names: whatever else
    // the directory gained or lost since it was read, the name stays this entry's while the
    // entry is there, so a look at the entry alone answers. Anything else looks at the
    // directory again below.
    Impl::Dir k = impl_->Known(dir.view());
    const Listing::Entry* e = k.listing ? k.listing->Find(*exact) : nullptr;
    if (e != nullptr && (dirs || !e->dir) && OwnName(k.listing->Host(*e), *exact)) {
      std::string host = JoinHost(k.host, k.listing->Host(*e));
      if (StatEntry(AT_FDCWD, host.c_str(), e->dir, k.listing->Dos(*e), k.listing->read_only_fs,
                    *impl_->user, first)) {
        return std::make_unique<PosixSearch>(std::move(k.listing), std::move(k.host), impl_->user,
                                             std::vector<PosixSearch::Item>());
      }
    }
  }
  Impl::Dir d = impl_->OpenDir(dir.view());
  if (d.listing == nullptr) return nullptr;
  const Listing& l = *d.listing;
  std::vector<PosixSearch::Item> items;
  if (dirs && dir.size() > 3 && l.readable) {
    if (pat.Matches(".")) items.push_back({".", ".", true});
    if (pat.Matches("..")) items.push_back({"..", "..", true});
  }
  auto add = [&](const Listing::Entry& e) {
    if (e.dir && !dirs) return;
    items.push_back({l.Host(e), l.Dos(e), e.dir});
  };
  if (exact) {
    if (!exact->empty()) {
      if (const Listing::Entry* e = l.Find(*exact)) add(*e);
    }
  } else {
    for (const Listing::Entry& e : l.entries) {
      if (pat.Matches(l.Dos(e))) add(e);
    }
  }
  if (items.empty()) return nullptr;
  auto search = std::make_unique<PosixSearch>(std::move(d.listing), std::move(d.host), impl_->user,
                                              std::move(items));
  if (!search->Next(first)) return nullptr;
  return search;
}

std::int64_t PosixDos::FreeSpace(std::uint8_t drive) {
  char l = drive == 0 ? impl_->current : static_cast<char>('A' + drive - 1);
  const std::string* root = drive > 26 ? nullptr : impl_->MountOf(l);
  if (root == nullptr || root->empty()) return -1;
  struct statvfs vfs;
  if (::statvfs(root->c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::unique_ptr<TextFile> PosixDos::OpenText(std::string_view path, int* error) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  Str255 full = impl_->Full(path);
  std::vector<std::string_view> comps = PathComponents(full.view());
  bool mounted = impl_->MountOf(full[0]) != nullptr;
  if (comps.empty()) {  // a drive's root is a directory
    *error = mounted ? kErrAccessDenied : kErrPathNotFound;
    return nullptr;
  }
  std::string_view name = comps.back();
  auto at = static_cast<std::size_t>(name.data() - full.view().data());
  Impl::Dir d = impl_->OpenDir(full.view().substr(0, at > 3 ? at - 1 : 3));
  if (d.listing == nullptr) {
    // A name in the root of a mounted drive is a missing file, whatever became of the root.
    *error = at <= 3 && mounted ? kErrFileNotFound : kErrPathNotFound;
    return nullptr;
  }
  const Listing::Entry* e = d.listing->Find(name);
  if (e == nullptr) {
    *error = kErrFileNotFound;
    return nullptr;
  }
  if (e->dir) {
    *error = kErrAccessDenied;
    return nullptr;
  }
  int fd = ::open(JoinHost(d.host, d.listing->Host(*e)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = OpenErrorCode(errno);
    return nullptr;
  }
  // Whether the file is to be read as UTF-8 needs all of it: one pass first. A file that fits
  // the buffer is read only in this pass; of a longer one only the first buffer is kept when its
  // bytes already show that it is not UTF-8, else it is read again from its start.
  constexpr std::size_t kBuffer = 64 * 1024;
  Utf8FileCheck check;
  bool failed = false;
  bool whole = false;
  std::string head(kBuffer, '\0');
  std::size_t len = 0;
  while (len < head.size()) {
    ssize_t n = ::read(fd, head.data() + len, head.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) {
      whole = true;
      break;
    }
    check.Feed(std::string_view(head.data() + len, static_cast<std::size_t>(n)));
    len += static_cast<std::size_t>(n);
    if (check.Invalid()) break;
  }
  head.resize(len);
  if (!failed && !whole && !check.Invalid()) {
    // Longer than the buffer and UTF-8 so far: the rest decides, then the reading starts over.
    std::string rest(kBuffer, '\0');
    while (!check.Invalid()) {
      ssize_t n = ::read(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      check.Feed(std::string_view(rest.data(), static_cast<std::size_t>(n)));
    }
    head.clear();
    if (!failed && ::lseek(fd, 0, SEEK_SET) != 0) failed = true;
  }
  head.shrink_to_fit();
  *error = 0;
  return std::make_unique<PosixText>(fd, check.ConvertToSjis(), failed, std::move(head), whole);
}

void PosixDos::WriteStdout(std::string_view bytes) {
  std::string text = SjisToUtf8(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(impl_->cfg.stdout_fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RunTimeError{kErrWriteFault, "cannot write to standard output", ""};
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

Str255 PosixDos::ProgramPath() {
  if (impl_->cfg.program_drive == 0) return Str255();
  return Cat({std::string_view(&impl_->cfg.program_drive, 1), ":\\",
              Utf8ToSjis(impl_->cfg.program_name_upper), ".EXE"});
}

const std::vector<std::string>& PosixDos::Environment() {
  return impl_->env_sjis;
}

}  // namespace qiv
