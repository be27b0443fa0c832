#include "platform/posix_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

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

// One host directory entry under its DOS name.
struct Entry {
  std::string dos_name;
  std::string host_name;
  bool dir = false;
};

// The DOS view of one host directory, read once.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  bool settled = false;
  bool readable = false;
  std::vector<Entry> entries;                          // in DOS name order
  std::unordered_map<std::string, std::size_t> index;  // DOS name -> entries position

  const Entry* Find(std::string_view dos_name) const {
    auto it = index.find(std::string(dos_name));
    return it == index.end() ? nullptr : &entries[it->second];
  }
};

// The find-first information of a host file or directory (`name` relative to the directory
// open as `dfd`), or false when it is gone or is no longer of the kind it was listed as.
bool StatEntry(int dfd, const char* name, bool want_dir, std::string_view dos_name, FindEntry& e) {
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
    if (::faccessat(dfd, name, W_OK, 0) != 0) e.attr |= kAttrReadOnly;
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

// Gives DOS names to the entries of a directory: valid 8.3 names are their own (upper-cased),
// the rest and later names folding onto a taken one get the lowest free alias.
void NameEntries(std::vector<Entry>& raw, Listing& out) {
  std::sort(raw.begin(), raw.end(),
            [](const Entry& a, const Entry& b) { return a.host_name < b.host_name; });
  std::vector<std::string> sjis(raw.size());
  std::vector<bool> named(raw.size(), false);
  out.index.reserve(raw.size() * 2);
  auto claim = [&out](std::string name) { return out.index.emplace(std::move(name), 0).second; };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    sjis[i] = Utf8ToSjis(raw[i].host_name);
    if (IsValidDosName(sjis[i]) && claim(DosUpper(sjis[i]))) {
      raw[i].dos_name = DosUpper(sjis[i]);
      named[i] = true;
    }
  }
  // Aliases of one form are numbered on from the last one given, so that a directory of many
  // similar names is named in one pass.
  std::unordered_map<std::string, int> next_n;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (named[i]) continue;
    std::string key = DosAlias(sjis[i], 1);
    int& n = next_n.try_emplace(key, 1).first->second;
    for (;; ++n) {
      std::string alias = DosAlias(sjis[i], n);
      if (claim(alias)) {
        raw[i].dos_name = std::move(alias);
        ++n;
        break;
      }
    }
  }
  std::sort(raw.begin(), raw.end(),
            [](const Entry& a, const Entry& b) { return DosNameLess(a.dos_name, b.dos_name); });
  out.entries = std::move(raw);
  for (std::size_t i = 0; i < out.entries.size(); ++i) out.index[out.entries[i].dos_name] = i;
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
  PosixSearch(std::shared_ptr<const Listing> listing, const std::string& host_dir,
              std::vector<Item> items)
      : listing_(std::move(listing)), host_dir_(host_dir), items_(std::move(items)) {}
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
      bool ok = dfd_ >= 0 ? StatEntry(dfd_, name.c_str(), it.dir, it.dos_name, e)
                          : StatEntry(AT_FDCWD, JoinHost(host_dir_, name).c_str(), it.dir,
                                      it.dos_name, e);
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
  std::vector<Item> items_;
  std::size_t next_ = 0;
  int dfd_ = kNotOpened;
};

// A text file read line by line through a fixed buffer.
class PosixText : public TextFile {
 public:
  PosixText(int fd, bool utf8, bool failed)
      : fd_(fd),
        utf8_(utf8),
        failed_(failed),
        reader_(
            [this](char* buf, std::size_t n) -> long {
              for (;;) {
                ssize_t r = ::read(fd_, buf, n);
                if (r >= 0 || errno != EINTR) return static_cast<long>(r);
              }
            },
            64 * 1024) {}
  ~PosixText() override { ::close(fd_); }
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
  int fd_;
  bool utf8_;
  bool failed_;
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

struct PosixDos::Impl {
  PosixDosConfig cfg;
  std::vector<std::string> env_sjis;
  char current = 'C';
  std::map<char, std::string> cwd;  // per drive, without drive and leading "\"
  std::unordered_map<std::string, std::shared_ptr<const Listing>> cache;
  std::shared_ptr<const Listing> empty = std::make_shared<Listing>();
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

  // The listing of a host directory, read again when the directory changed since.
  std::shared_ptr<const Listing> Get(const std::string& host_dir) {
    struct stat st;
    if (host_dir.empty() || ::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return empty;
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

  void Read(const std::string& host_dir, const struct stat& st, Listing& l) {
    ++reads;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = Ns(st.st_mtim);
    l.ctime = Ns(st.st_ctim);
    l.settled = l.mtime < Ns(now) - kSettleNs;
    DIR* d = ::opendir(host_dir.c_str());
    if (d == nullptr) return;  // unreadable: nothing to find
    l.readable = true;
    std::vector<Entry> raw;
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
      raw.push_back(Entry{{}, de->d_name, dir});
    }
    ::closedir(d);
    NameEntries(raw, l);
  }

  struct Resolved {
    bool ok = false;         // every component found
    bool parent_ok = false;  // every component but the last found, as directories
    bool dir = false;
    std::string host;
  };
  // A full DOS path (as Full gives it) to its host path.
  Resolved Resolve(std::string_view full) {
    Resolved r;
    const std::string* root = MountOf(PathDrive(full));
    if (root == nullptr) return r;
    r.host = *root;
    r.dir = true;
    std::vector<std::string_view> comps = PathComponents(full);
    for (std::size_t i = 0; i < comps.size(); ++i) {
      if (!r.dir) return r;
      if (i + 1 == comps.size()) r.parent_ok = true;
      std::shared_ptr<const Listing> l = Get(r.host);
      const Entry* e = l->Find(comps[i]);
      if (e == nullptr) return r;
      r.host = JoinHost(r.host, e->host_name);
      r.dir = e->dir;
    }
    r.ok = true;
    return r;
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
      auto it = std::find_if(l->entries.begin(), l->entries.end(),
                             [name](const Entry& e) { return e.dir && e.host_name == name; });
      if (it == l->entries.end()) break;  // hidden or gone: stop at the part that is reachable
      if (!dos.empty()) dos.push_back('\\');
      dos += it->dos_name;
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
    const Entry* e = nullptr;
    std::shared_ptr<const Listing> l;
    if (parent_exists) {
      std::string host = *root;
      for (const std::string& p : host_parts) host = JoinHost(host, p);
      l = impl_->Get(host);
      e = l->Find(DosComponent(c));
    }
    if (e != nullptr) {
      host_parts.push_back(e->host_name);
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
  Impl::Resolved r = impl_->Resolve(full.view());
  if (!r.ok || !r.dir) return false;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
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
  Impl::Resolved r = impl_->Resolve(dir.view());
  if (!r.ok || !r.dir) return nullptr;
  std::shared_ptr<const Listing> l = impl_->Get(r.host);
  DosPattern pat(sp.pattern);
  bool dirs = (attr & kAttrDirectory) != 0;
  std::vector<PosixSearch::Item> items;
  if (dirs && dir.size() > 3 && l->readable) {
    if (pat.Matches(".")) items.push_back({".", ".", true});
    if (pat.Matches("..")) items.push_back({"..", "..", true});
  }
  auto add = [&](const Entry& e) {
    if (e.dir && !dirs) return;
    items.push_back({e.host_name, e.dos_name, e.dir});
  };
  if (std::optional<std::string> exact = pat.ExactName()) {
    if (!exact->empty()) {
      if (const Entry* e = l->Find(*exact)) add(*e);
    }
  } else {
    for (const Entry& e : l->entries) {
      if (pat.Matches(e.dos_name)) add(e);
    }
  }
  if (items.empty()) return nullptr;
  auto search = std::make_unique<PosixSearch>(std::move(l), r.host, std::move(items));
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
  Impl::Resolved r = impl_->Resolve(full.view());
  if (!r.ok) {
    *error = r.parent_ok ? kErrFileNotFound : kErrPathNotFound;
    return nullptr;
  }
  if (r.dir) {
    *error = kErrAccessDenied;
    return nullptr;
  }
  int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = OpenErrorCode(errno);
    return nullptr;
  }
  // Whether the file is to be read as UTF-8 needs all of it: one pass through a buffer first.
  Utf8FileCheck check;
  bool failed = false;
  std::string buf(64 * 1024, '\0');
  while (!check.Invalid()) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    check.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  if (!failed && ::lseek(fd, 0, SEEK_SET) != 0) failed = true;
  *error = 0;
  return std::make_unique<PosixText>(fd, check.ConvertToSjis(), failed);
}

void PosixDos::WriteStdout(std::string_view bytes) {
  std::string text = SjisToUtf8(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(impl_->cfg.stdout_fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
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
