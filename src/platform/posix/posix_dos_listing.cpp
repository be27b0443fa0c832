#include "platform/posix/posix_dos_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "platform/dos_names.h"
#include "platform/encoding.h"

namespace qiv {

namespace {

// Letting go of this much of listings at once is worth giving memory back to the system for.
constexpr std::size_t kGiveBackBytes = 1024 * 1024;

std::int64_t Ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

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

bool HostReadable(mode_t mode, uid_t owner, gid_t group, const HostUser& user) {
  if (user.uid == 0) return true;
  if (owner == user.uid) return (mode & S_IRUSR) != 0;
  if (group == user.gid ||
      std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) {
    return (mode & S_IRGRP) != 0;
  }
  return (mode & S_IROTH) != 0;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool RawNames::Add(std::string_view name, bool dir) {
  // The names of one directory stay far below 4 GiB; a name longer than a host name can be is
  // no entry.
  if (name.empty() || name.size() > UINT16_MAX || bytes.size() + name.size() > UINT32_MAX / 2) {
    return false;
  }
  names.push_back(
      {static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint16_t>(name.size()), dir});
  bytes.append(name);
  return true;
}

DirStamp DirStamp::Of(const struct stat& st) {
  return {st.st_dev, st.st_ino, Ns(st.st_mtim), Ns(st.st_ctim)};
}

std::size_t Listing::Bytes() const {
  return sizeof(Listing) + names.capacity() + entries.capacity() * sizeof(Entry);
}

const Listing::Entry* Listing::Find(std::string_view dos_name) const {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), dos_name,
      [this](const Entry& e, std::string_view name) { return DosNameLess(Dos(e), name); });
  return it != entries.end() && Dos(*it) == dos_name ? &*it : nullptr;
}

bool OwnName(std::string_view host_name, std::string_view dos_name) {
  return host_name == dos_name && IsAscii(dos_name);
}

namespace {

// One directory's names on their way to DOS names: name i's DOS name, and the Shift-JIS form of
// the names that need an alias. Naming a directory of thousands of files is the largest block of
// memory a browse takes for a moment: the indexes are 32-bit, a DOS name (8.3, at most 12 bytes)
// is kept in 13 bytes, and only the names that need an alias keep their Shift-JIS form.
struct Naming {
  using Index = std::uint32_t;  // a listing holds far fewer names (RawNames::Add)
  struct Unnamed {
    Index i;
    std::string sjis;
  };

  explicit Naming(const RawNames& r) : raw(r), names(r.names), dos(names.size()) {}

  std::string_view Host(std::size_t i) const { return raw.View(names[i]); }

  // Gives each valid name its own DOS name; of the names folding to one DOS name only the first
  // (by host name) keeps it, the others wait in `unnamed` for an alias.
  void KeepOwnNames() {
    const std::size_t n = names.size();
    std::vector<Index> own;  // valid names, by DOS name, then host name
    own.reserve(n);
    for (Index i = 0; i < n; ++i) {
      std::string converted = HostNameToSjis(Host(i));
      if (IsValidDosName(converted)) {
        dos[i] = std::string_view(DosUpper(converted));
        own.push_back(i);
      } else {
        unnamed.push_back({i, std::move(converted)});
      }
    }
    std::sort(own.begin(), own.end(), [&](Index a, Index b) {
      if (dos[a] != dos[b].view()) return DosNameLess(dos[a], dos[b]);
      return Host(a) < Host(b);
    });
    order.reserve(n);
    for (std::size_t k = 0; k < own.size(); ++k) {
      Index i = own[k];
      if (k > 0 && dos[i] == dos[own[k - 1]].view()) {
        unnamed.push_back({i, HostNameToSjis(Host(i))});
      } else {
        order.push_back(i);
      }
    }
  }

  // Gives the names left an alias no other name has, in host-name order, and puts the whole
  // listing back in DOS-name order.
  void GiveAliases() {
    if (unnamed.empty()) return;
    for (const Unnamed& u : unnamed) dos[u.i].Clear();
    std::sort(unnamed.begin(), unnamed.end(),
              [&](const Unnamed& a, const Unnamed& b) { return Host(a.i) < Host(b.i); });
    std::unordered_set<std::string_view> taken;
    taken.reserve(names.size());
    for (Index i : order) taken.insert(dos[i]);
    // Aliases of one form are numbered on from the last one given, so that a directory of many
    // similar names is named in one pass.
    std::unordered_map<std::string, int> next_n;
    for (const Unnamed& u : unnamed) {
      int& k = next_n.try_emplace(DosAlias(u.sjis, 1), 1).first->second;
      for (;; ++k) {
        std::string alias = DosAlias(u.sjis, k);
        // Past ~9999999 of one form an alias is longer than an 8.3 name can be: the names left
        // of that form (in a directory of millions) get none and are not listed.
        if (alias.size() > Str12::kCapacity) break;
        if (!taken.contains(alias)) {
          dos[u.i] = std::string_view(alias);
          taken.insert(dos[u.i]);
          order.push_back(u.i);
          ++k;
          break;
        }
      }
    }
    std::vector<Unnamed>().swap(unnamed);
    std::sort(order.begin(), order.end(),
              [this](Index a, Index b) { return DosNameLess(dos[a], dos[b]); });
  }

  // Writes the names, in `order`, into `out`.
  void Write(Listing& out) const {
    auto same = [this](std::size_t i) { return Host(i) == dos[i].view(); };
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      bytes += dos[i].size() + (same(i) ? 0 : names[i].len);
    }
    out.names.reserve(bytes);
    out.entries.reserve(names.size());
    for (Index i : order) {
      Listing::Entry e;
      e.at = static_cast<std::uint32_t>(out.names.size());
      e.dos_len = static_cast<std::uint8_t>(dos[i].size());
      e.dir = names[i].dir;
      out.names += dos[i].view();
      if (!same(i)) {
        e.host_len = names[i].len;
        out.names += Host(i);
      }
      out.entries.push_back(e);
    }
  }

  const RawNames& raw;
  const std::vector<RawNames::Name>& names;
  std::vector<Str12> dos;        // an 8.3 name fills at most 12 bytes
  std::vector<Index> order;      // the names given a DOS name
  std::vector<Unnamed> unnamed;  // the names that need an alias, with their Shift-JIS form
};

}  // namespace

void NameEntries(const RawNames& raw, Listing& out) {
  Naming naming(raw);
  naming.KeepOwnNames();
  naming.GiveAliases();
  naming.Write(out);
}

bool StatEntry(int dfd, const char* name, bool want_dir, std::string_view dos_name,
               bool read_only_fs, const HostUser& user, FindEntry& e) {
  struct stat st;
  if (::fstatat(dfd, name, &st, 0) != 0) return false;
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir != want_dir || (!is_dir && !S_ISREG(st.st_mode))) return false;
  if (!is_dir && !HostReadable(st.st_mode, st.st_uid, st.st_gid, user)) return false;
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

std::shared_ptr<const Listing> ListingCache::Get(const std::string& host_dir) {
  struct stat st;
  if (host_dir.empty() || ::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  auto it = cache_.find(host_dir);
  if (it != cache_.end()) {
    if (it->second.listing->stamp == DirStamp::Of(st)) {
      order_.splice(order_.begin(), order_, it->second.at);
      return it->second.listing;
    }
    bytes_ -= it->second.listing->Bytes();
    order_.erase(it->second.at);
    cache_.erase(it);
  }
  auto fresh = std::make_shared<Listing>();
  Read(host_dir, st, *fresh);
  bytes_ += fresh->Bytes();
  order_.push_front(host_dir);
  cache_[host_dir] = Kept{fresh, order_.begin()};
  // Listings let go give their memory back to the system, and with it the many small blocks that
  // naming a large directory freed behind it, rather than keeping them in the process.
  if (Trim() >= kGiveBackBytes) ::malloc_trim(0);
  return fresh;
}

std::shared_ptr<const Listing> ListingCache::Peek(const std::string& host_dir) const {
  auto it = cache_.find(host_dir);
  return it == cache_.end() ? nullptr : it->second.listing;
}

void ListingCache::Forget() {
  cache_.clear();
  order_.clear();
  bytes_ = 0;
}

std::size_t ListingCache::Trim() {
  std::size_t freed = 0;
  while (bytes_ > budget_ && order_.size() > 1) {
    auto it = cache_.find(order_.back());
    freed += it->second.listing->Bytes();
    bytes_ -= it->second.listing->Bytes();
    cache_.erase(it);
    order_.pop_back();
  }
  return freed;
}

bool ListingCache::ReadOnlyFs(const std::string& host_dir, dev_t dev) {
  auto it = read_only_devs_.find(dev);
  if (it != read_only_devs_.end()) return it->second;
  struct statvfs vfs;
  bool ro = ::statvfs(host_dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
  read_only_devs_.emplace(dev, ro);
  return ro;
}

void ListingCache::Read(const std::string& host_dir, const struct stat& st, Listing& l) {
  ++reads_;
  l.stamp = DirStamp::Of(st);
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
    raw.Add(std::string_view(de->d_name, std::strlen(de->d_name)), dir);
  }
  ::closedir(d);
  NameEntries(raw, l);
}

}  // namespace qiv
