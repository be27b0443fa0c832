// The DOS view of host directories: the entries of one host directory with their DOS names (8.3
// names and aliases), the find-first information of one entry, and the cache of listings that
// the host stand-in reads them through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"

namespace qiv {

// The user the program runs as, for the read-only bit of the files it finds.
struct HostUser {
  uid_t uid = 0;              // effective user
  gid_t gid = 0;              // effective group
  std::vector<gid_t> groups;  // supplementary groups
  static HostUser Current();
};

// Whether `user` may write a file of this mode and owner by its permission bits: the owner's,
// the group's or the others' write bit, whichever class the user falls in first; the superuser
// may write every file.
bool HostWritable(mode_t mode, uid_t owner, gid_t group, const HostUser& user);

// Whether `user` may read a file of this mode and owner, by the same rule.
bool HostReadable(mode_t mode, uid_t owner, gid_t group, const HostUser& user);

// `dir` + "/" + `name` (one "/" between them).
std::string JoinHost(const std::string& dir, std::string_view name);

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
  // Adds a host name; false (and nothing added) for an empty one, one longer than a host name
  // can be or one past what a listing holds.
  bool Add(std::string_view name, bool dir);
};

// What a listing was read from: the directory's identity and change times. A listing whose
// directory still shows the same stamp names the same entries.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;  // nanoseconds
  std::int64_t ctime = 0;
  static DirStamp Of(const struct stat& st);
  bool operator==(const DirStamp&) const = default;
};

// The DOS view of one host directory, read once. The names are kept in one block: for each entry
// its DOS name followed by its host name, or the DOS name alone when the host name is the same
// bytes (most names of a DOS archive).
struct Listing {
  struct Entry {
    std::uint32_t at = 0;        // position of the DOS name in `names`
    std::uint16_t host_len = 0;  // 0: the host name is the DOS name (no host name is empty)
    std::uint8_t dos_len = 0;
    bool dir = false;
  };
  DirStamp stamp;
  bool readable = false;
  bool read_only_fs = false;  // on a file system mounted read-only
  std::string names;
  std::vector<Entry> entries;  // in DOS name order

  std::string_view Dos(const Entry& e) const { return {names.data() + e.at, e.dos_len}; }
  std::string_view Host(const Entry& e) const {
    if (e.host_len == 0) return Dos(e);
    return {names.data() + e.at + e.dos_len, e.host_len};
  }
  // The entry of a DOS name (as stored, upper case), or null.
  const Entry* Find(std::string_view dos_name) const;
  // The memory the listing takes.
  std::size_t Bytes() const;
};

// Gives DOS names to the entries of a directory: valid 8.3 names are their own (upper-cased),
// the first in host byte order of those folding to one name; the rest get the lowest free alias,
// in host byte order. The entries go into `out` in DOS name order.
void NameEntries(const RawNames& raw, Listing& out);

// Whether an entry found under `dos_name` has exactly that host name, in plain ASCII. No other
// host name can take such a DOS name from it: every other name that folds to it differs by a
// lower-case letter or a byte above 7Fh, and so comes later in the host byte order in which
// names are claimed. New entries in its directory therefore never move it.
bool OwnName(std::string_view host_name, std::string_view dos_name);

// The find-first information of a host file or directory (`name` relative to the directory
// open as `dfd`), or false when it is gone, is no longer of the kind it was listed as, or is a
// file the user may not read (DOS has no unreadable files).
bool StatEntry(int dfd, const char* name, bool want_dir, std::string_view dos_name,
               bool read_only_fs, const HostUser& user, FindEntry& e);

// The listings of host directories. A listing is taken again while its directory shows the stamp
// it was read with, else read afresh; no clock is asked. The listings kept take at most
// `budget` bytes (the one used last is kept whatever its size): those used longest ago go first,
// so that browsing many large directories does not gather them all.
class ListingCache {
 public:
  explicit ListingCache(std::size_t budget) : budget_(budget) {}

  // The listing of a host directory; null when it is not a directory (or is gone).
  std::shared_ptr<const Listing> Get(const std::string& host_dir);
  // The listing as last read, without a look at the host (null when it is not kept).
  std::shared_ptr<const Listing> Peek(const std::string& host_dir) const;
  void Forget();
  std::size_t reads() const { return reads_; }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Kept {
    std::shared_ptr<const Listing> listing;
    std::list<std::string>::iterator at;  // its place in the order of use
  };
  bool ReadOnlyFs(const std::string& host_dir, dev_t dev);
  void Read(const std::string& host_dir, const struct stat& st, Listing& l);
  // Lets go of the listings used longest ago until the rest fit the budget; the bytes let go.
  std::size_t Trim();

  std::size_t budget_;
  std::unordered_map<std::string, Kept> cache_;
  std::list<std::string> order_;  // host directories, the one used last first
  std::unordered_map<dev_t, bool> read_only_devs_;
  std::size_t reads_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace qiv
