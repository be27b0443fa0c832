#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include "platform/dos_names.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/image/image_copies.h"
#include "platform/posix/posix_dos_listing.h"
#include "platform/posix/posix_dos_text.h"
#include "platform/write_all.h"

namespace qiv {

namespace {

constexpr std::size_t kMaxDirPaths = 4096;

// The matches of one search, given out one by one with their current host information. They are
// taken from the listing as they are asked for, so that a search of a large directory keeps no
// list of its own. The directory stays open (as a path handle only) while matches are left, so
// that each one costs a lookup in it rather than a walk of the whole host path.
class PosixSearch : public DirSearch {
 public:
  // What the search gives out: "." and ".." where asked for, then the entries [from, to) of the
  // listing that match `pattern` (every one without a pattern), directories only with `dirs`.
  struct Matches {
    bool dot = false;
    bool dot_dot = false;
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<DosPattern> pattern;
    bool dirs = false;
  };
  PosixSearch(std::shared_ptr<const Listing> listing, std::string host_dir,
              std::shared_ptr<const HostUser> user, Matches matches)
      : listing_(std::move(listing)),
        host_dir_(std::move(host_dir)),
        user_(std::move(user)),
        matches_(std::move(matches)) {}
  ~PosixSearch() override { Close(); }
  PosixSearch(const PosixSearch&) = delete;
  PosixSearch& operator=(const PosixSearch&) = delete;

  bool Next(FindEntry& e) override {
    Item it;
    while (Take(it)) {
      std::string name(it.host_name);
      // A lone match (the common probe for one name) is not worth opening the directory for.
      if (dfd_ == kNotOpened && taken_ > 1) {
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
  struct Item {
    std::string_view host_name;  // into the listing, or "." / ".."
    std::string_view dos_name;
    bool dir = false;
  };
  static constexpr int kNotOpened = -2;

  // The next match, or false at the end.
  bool Take(Item& it) {
    Matches& m = matches_;
    if (m.dot || m.dot_dot) {
      std::string_view name = m.dot ? "." : "..";
      (m.dot ? m.dot : m.dot_dot) = false;
      it = {name, name, true};
      ++taken_;
      return true;
    }
    while (m.from < m.to) {
      const Listing::Entry& e = listing_->entries[m.from++];
      if (e.dir && !m.dirs) continue;
      if (m.pattern && !m.pattern->Matches(listing_->Dos(e))) continue;
      it = {listing_->Host(e), listing_->Dos(e), e.dir};
      ++taken_;
      return true;
    }
    return false;
  }
  void Close() {
    if (dfd_ >= 0) ::close(dfd_);
    dfd_ = -1;
  }

  std::shared_ptr<const Listing> listing_;  // keeps the names alive
  std::string host_dir_;
  std::shared_ptr<const HostUser> user_;
  Matches matches_;
  std::size_t taken_ = 0;  // matches taken so far
  int dfd_ = kNotOpened;
};

}  // namespace

struct PosixDos::Impl {
  // A DOS directory as last found on the host: its host path, and the listings of the
  // directories above it that named a step of the way by anything but the step's own host name
  // (those are read again before the path is trusted; the others cannot have moved).
  struct DirPath {
    std::string host;
    std::vector<std::pair<std::string, DirStamp>> checks;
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
  DriveTable drives;
  std::vector<std::string> env_sjis;
  char current = 'C';
  std::map<char, std::string> cwd;  // per drive, without drive and leading "\"
  ListingCache listings{cfg.listing_budget};
  std::unordered_map<std::string, DirPath, Hash, std::equal_to<>> dir_paths;  // by full DOS path
  std::shared_ptr<const HostUser> user = std::make_shared<const HostUser>(HostUser::Current());
  // Host copies of what commands name on image drives, made on demand.
  ImageCopies copies{ImageCopies::BaseFor(cfg.env_utf8), ImageCopies::TmpFor(cfg.env_utf8)};

  explicit Impl(PosixDosConfig config)
      : cfg(std::move(config)), drives(cfg.mounts, cfg.program_drive, cfg.working_dir_drive) {}

  const std::string* MountOf(char letter) const { return drives.Root(letter); }

  // A DOS path made full: the current drive and directories in front, as DOS would take it.
  std::string Absolute(std::string_view dos_path) {
    std::string path(dos_path);
    if (path.size() >= 3 && PathDrive(path) != 0 && path[2] == '\\') return path;
    std::string_view rest = path;
    char drive = current;
    if (PathDrive(path) != 0) {
      drive = PathDrive(path);
      rest.remove_prefix(2);
    }
    std::string prefix = std::string(1, drive) + ":\\";
    if (rest.empty() || rest[0] != '\\') {
      const std::string& cur = cwd[drive];
      if (!cur.empty()) prefix += cur + "\\";
    } else {
      rest.remove_prefix(1);
    }
    return prefix + std::string(rest);
  }

  // The host names of the components of `rest` (a DOS path below the root of a host drive):
  // existing ones by their host names, the rest as written, "." and ".." resolved.
  std::vector<std::string> HostParts(const std::string& root, std::string_view rest) {
    std::vector<std::string> host_parts;
    std::vector<bool> exists_stack;  // whether each part is an existing directory's name
    for (std::string_view c : SplitBackslash(rest)) {
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (!host_parts.empty()) {
          host_parts.pop_back();
          exists_stack.pop_back();
        }
        continue;
      }
      const bool parent_exists = exists_stack.empty() || exists_stack.back();
      std::shared_ptr<const Listing> l;
      const Listing::Entry* e = nullptr;
      if (parent_exists) {
        std::string host = root;
        for (const std::string& p : host_parts) host = JoinHost(host, p);
        l = Get(host);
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
    return host_parts;
  }
  // The image a drive is mounted on, or null (a host directory, or not mounted).
  ImageDrive* Image(char letter) const {
    auto it = cfg.images.find(letter);
    return it == cfg.images.end() ? nullptr : it->second.get();
  }
  // The same, read again first when its file changed since (as a host directory is).
  ImageDrive* FreshImage(char letter) const {
    ImageDrive* image = Image(letter);
    if (image != nullptr) image->Refresh();
    return image;
  }

  Str255 Full(std::string_view path) const {
    return ExpandDosPath(path, current, [this](char l) {
      auto it = cwd.find(l);
      return it == cwd.end() ? std::string() : it->second;
    });
  }

  std::shared_ptr<const Listing> Get(const std::string& host_dir) { return listings.Get(host_dir); }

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
      if (!OwnName(host_name, comp)) p.checks.emplace_back(p.host, l->stamp);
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
      bool holds = std::all_of(p.checks.begin(), p.checks.end(), [this](const auto& c) {
        std::shared_ptr<const Listing> l = Get(c.first);
        return l != nullptr && l->stamp == c.second;
      });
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
    // The ways are cheap to find again: a browse of thousands of directories starts over.
    if (dir_paths.size() >= kMaxDirPaths) dir_paths.clear();
    dir_paths.emplace(std::string(full), std::move(*p));
    return d;
  }

  // The listing of a DOS directory as last read, without a look at the host, for a way there
  // that runs through own names only (empty otherwise, or when it was never found).
  Dir Known(std::string_view full) const {
    auto it = dir_paths.find(full);
    if (it == dir_paths.end() || !it->second.checks.empty()) return {};
    std::shared_ptr<const Listing> l = listings.Peek(it->second.host);
    if (l == nullptr) return {};
    return {it->second.host, std::move(l)};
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

PosixDos::PosixDos(PosixDosConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  for (const std::string& e : impl_->cfg.env_utf8) impl_->env_sjis.push_back(Utf8ToSjis(e));
  std::string cwd = AbsoluteDir(".", impl_->cfg.host_cwd);
  DriveTable::Start start = impl_->drives.StartFor(cwd);
  if (start.letter != 0) impl_->current = start.letter;
  if (start.holds) impl_->cwd[start.letter] = impl_->DosPathOf(*impl_->MountOf(start.letter), cwd);
}

PosixDos::~PosixDos() {
  // What browsing passed over on an image drive, said once the terminal is the user's again.
  for (const auto& [letter, image] : impl_->cfg.images) {
    for (const std::string& p : image->problems()) {
      WriteStderr("qiv98: " + std::string(1, letter) + ": " + impl_->cfg.mounts[letter] +
                  ": passed over: " + p + "\n");
    }
  }
}

bool PosixDos::IsMounted(char letter) const {
  return impl_->MountOf(static_cast<char>(letter & ~0x20)) != nullptr;
}

bool PosixDos::IsImage(char letter) const {
  return impl_->Image(static_cast<char>(letter & ~0x20)) != nullptr;
}

void PosixDos::KeepImageCopies() {
  impl_->copies.Keep();
}

const PosixDosConfig& PosixDos::config() const {
  return impl_->cfg;
}

std::string PosixDos::DescribeDrives() const {
  std::string out;
  for (char l = 'A'; l <= 'Z'; ++l) {
    const std::string* root = impl_->MountOf(l);
    if (root == nullptr) continue;
    out += "drive " + std::string(1, l) + ": ";
    if (const ImageDrive* image = impl_->Image(l)) {
      out += image->kind() + " " + *root + " (" + image->description() + ")";
    } else if (root->empty()) {
      out += "none (the program drive, without a directory)";
    } else {
      out += "directory " + *root;
    }
    if (l == impl_->cfg.program_drive) out += ", the program drive";
    if (impl_->cfg.from_drives_file.contains(l)) out += ", from " + impl_->cfg.drives_file;
    out += "\n";
  }
  return out;
}

void PosixDos::ForgetListings() {
  impl_->listings.Forget();
  impl_->dir_paths.clear();
}
std::size_t PosixDos::listing_bytes() const {
  return impl_->listings.bytes();
}
std::size_t PosixDos::listings_read() const {
  return impl_->listings.reads();
}
bool PosixDos::LookupCached(const std::string& host_dir, std::string_view dos_name) {
  std::shared_ptr<const Listing> l = impl_->listings.Peek(host_dir);
  return l != nullptr && l->Find(dos_name) != nullptr;
}

StatusOr<std::string> PosixDos::HostPath(std::string_view dos_path) {
  const std::string path = impl_->Absolute(dos_path);
  char drive = PathDrive(path);
  const std::string* root = impl_->MountOf(drive);
  if (root == nullptr || root->empty()) return std::string();
  if (ImageDrive* image = impl_->FreshImage(drive)) {
    Str255 full = impl_->Full(path);
    return impl_->copies.HostPath(drive, *image, PathComponents(full.view()),
                                  path.back() == '\\' && path.size() > 3);
  }
  const std::string_view rest = std::string_view(path).substr(3);
  const bool trailing = !rest.empty() && rest.back() == '\\';
  const std::vector<std::string> host_parts = impl_->HostParts(*root, rest);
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
  if (drive > 26) return std::nullopt;
  // A drive whose host directory does not exist (a program drive not made yet) has no current
  // directory, as a drive without a disk: nothing to go back to at the end.
  const std::string* root = impl_->MountOf(l);
  if (root == nullptr || root->empty()) return std::nullopt;
  struct stat st;
  if (impl_->Image(l) == nullptr && (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return std::nullopt;
  }
  return Str67(impl_->cwd[l]);
}

bool PosixDos::ChangeDir(std::string_view full_path) {
  Str255 full = impl_->Full(full_path);
  if (ImageDrive* image = impl_->FreshImage(full[0])) {
    if (image->FindDir(PathComponents(full.view())) == nullptr) return false;
  } else if (impl_->OpenDir(full.view()).listing == nullptr) {
    return false;
  }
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
  if (ImageDrive* image = impl_->FreshImage(dir[0])) {
    return image->Find(PathComponents(dir.view()), sp.pattern, attr, first);
  }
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
                                             PosixSearch::Matches());
      }
    }
  }
  Impl::Dir d = impl_->OpenDir(dir.view());
  if (d.listing == nullptr) return nullptr;
  const Listing& l = *d.listing;
  PosixSearch::Matches m;
  m.dirs = dirs;
  if (dirs && dir.size() > 3 && l.readable) {
    m.dot = pat.Matches(".");
    m.dot_dot = pat.Matches("..");
  }
  if (exact) {
    const Listing::Entry* e = exact->empty() ? nullptr : l.Find(*exact);
    m.from = e != nullptr ? static_cast<std::size_t>(e - l.entries.data()) : 0;
    m.to = e != nullptr ? m.from + 1 : 0;
  } else {
    m.to = l.entries.size();
    m.pattern = std::move(pat);
  }
  auto search = std::make_unique<PosixSearch>(std::move(d.listing), std::move(d.host), impl_->user,
                                              std::move(m));
  if (!search->Next(first)) return nullptr;
  return search;
}

std::int64_t PosixDos::FreeSpace(std::uint8_t drive) {
  char l = drive == 0 ? impl_->current : static_cast<char>('A' + drive - 1);
  const std::string* root = drive > 26 ? nullptr : impl_->MountOf(l);
  if (root == nullptr || root->empty()) return -1;
  if (ImageDrive* image = impl_->FreshImage(l)) return image->FreeBytes();
  struct statvfs vfs;
  if (::statvfs(root->c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

template <typename File, typename FromImage, typename FromHost>
StatusOr<std::unique_ptr<File>> PosixDos::OpenFile(std::string_view path, FromImage from_image,
                                                   FromHost from_host) {
  Str255 full = impl_->Full(path);
  std::vector<std::string_view> comps = PathComponents(full.view());
  bool mounted = impl_->MountOf(full[0]) != nullptr;
  if (comps.empty()) {  // a drive's root is a directory
    return DosFailure(mounted ? kErrAccessDenied : kErrPathNotFound);
  }
  if (ImageDrive* image = impl_->FreshImage(full[0])) return from_image(*image, comps);
  std::string_view name = comps.back();
  auto at = static_cast<std::size_t>(name.data() - full.view().data());
  Impl::Dir d = impl_->OpenDir(full.view().substr(0, at > 3 ? at - 1 : 3));
  if (d.listing == nullptr) {
    // A name in the root of a mounted drive is a missing file, whatever became of the root.
    return DosFailure(at <= 3 && mounted ? kErrFileNotFound : kErrPathNotFound);
  }
  const Listing::Entry* e = d.listing->Find(name);
  if (e == nullptr) return DosFailure(kErrFileNotFound);
  if (e->dir) return DosFailure(kErrAccessDenied);
  return from_host(JoinHost(d.host, d.listing->Host(*e)));
}

StatusOr<std::unique_ptr<TextFile>> PosixDos::OpenText(std::string_view path) {
  return OpenFile<TextFile>(
      path,
      [](ImageDrive& image, const std::vector<std::string_view>& comps) {
        return image.OpenText(comps);
      },
      OpenHostText);
}

StatusOr<std::unique_ptr<ByteFile>> PosixDos::OpenBytes(std::string_view path) {
  return OpenFile<ByteFile>(
      path,
      [](ImageDrive& image, const std::vector<std::string_view>& comps) {
        return image.OpenBytes(comps);
      },
      OpenHostBytes);
}

Status PosixDos::WriteStdout(std::string_view bytes) {
  std::string text = SjisToUtf8(bytes);
  if (!WriteAll(impl_->cfg.stdout_fd, text)) {
    return Status::Error(kErrWriteFault, "cannot write to standard output");
  }
  return Status();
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
