/*
 * Keeps DOS drives in memory, one tree of nodes for each, so that code written against Dos runs
 * without real files. Tests build the trees with the Add and Set methods, and the services then
 * read them. A path first goes through Full, which applies the current drive and directory, and
 * then to Find, which walks to a node, or to Make, which creates what is missing. Failures are
 * stored by full path and looked up at opening, so they must be set before it. Searches and opened
 * files hold copies and miss later changes to the tree.
 */
#include "doubles/memory_dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/encoding.h"

namespace qiv {

namespace {

// One type serves files and directories, and dir decides which; code that walks the tree must test
// it before using children or contents.
struct Node {
  bool dir = false;
  std::string contents;
  std::uint32_t time = 0;
  std::uint8_t attr = 0;
  std::map<std::string, std::unique_ptr<Node>> children;  // by DOS name, in DOS name order
};

struct Drive {
  std::int64_t free_bytes = 0;
  std::string cwd;  // without drive and leading "\"
  Node root;
};

// Turns a DOS drive number into a letter: 0 is the current drive, 1 is A, 2 is B. Above 26 the
// result is 0, which matches no lettered drive, so the lookup that follows fails.
char DriveLetter(std::uint8_t drive, char current) {
  if (drive == 0) return current;
  if (drive > 26) return 0;
  return static_cast<char>('A' + drive - 1);
}

std::string Hex2(std::uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

// A snapshot of the matches of one search.
class VectorSearch : public DirSearch {
 public:
  // Expects a non-empty list whose first entry the caller has already handed out.
  explicit VectorSearch(std::vector<FindEntry> entries) : entries_(std::move(entries)) {}
  bool Next(FindEntry& e) override {
    if (next_ >= entries_.size()) return false;
    e = entries_[next_++];
    return true;
  }

 private:
  std::vector<FindEntry> entries_;
  std::size_t next_ = 1;  // the first one went out with find first
};

// The reader's callback captures this, so the object must stay at one address; OpenText creates it
// on the heap and passes on the pointer.
class MemoryText : public TextFile {
 public:
  MemoryText(std::string contents, int fail_after)
      : data_(std::move(contents)),
        fail_after_(fail_after),
        reader_(
            [this](char* buf, std::size_t n) {
              std::size_t k = std::min(n, data_.size() - pos_);
              std::memcpy(buf, data_.data() + pos_, k);
              pos_ += k;
              return static_cast<long>(k);
            },
            4096) {}

  Read ReadLine(Str255& line) override {
    // Tested before reading, so with a limit of 2 two lines arrive and the third call fails, even
    // if the file has just two lines. 0 fails at once, a negative limit never does, and the error
    // repeats because lines_ stops growing.
    if (fail_after_ >= 0 && lines_ >= fail_after_) return Read::kError;
    std::string text;
    Read r = reader_.Next(text, Str255::kCapacity);
    if (r == Read::kLine) {
      line.Assign(text);
      ++lines_;
    }
    return r;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  int fail_after_;
  int lines_ = 0;
  DosLineReader reader_;
};

}  // namespace

struct MemoryDos::Impl {
  std::map<char, Drive> drives;
  char current = 'A';
  std::map<std::string, int> fail_open;
  std::map<std::string, int> fail_read;

  std::string CwdOf(char letter) const {
    auto it = drives.find(letter);
    return it == drives.end() ? std::string() : it->second.cwd;
  }

  Str255 Full(std::string_view path) const {
    return ExpandDosPath(path, current, [this](char l) { return CwdOf(l); });
  }

  Drive* DriveOf(std::string_view full) {
    auto it = drives.find(PathDrive(full));
    return it == drives.end() ? nullptr : &it->second;
  }

  // The node of a full path, or null.
  Node* Find(std::string_view full) {
    Drive* d = DriveOf(full);
    if (d == nullptr) return nullptr;
    Node* n = &d->root;
    for (std::string_view c : PathComponents(full)) {
      // A file in the middle of a path ends the walk. The last node may itself be a file, so
      // callers check its kind. A root has no components and returns the root node.
      if (!n->dir) return nullptr;
      auto it = n->children.find(std::string(c));
      if (it == n->children.end()) return nullptr;
      n = it->second.get();
    }
    return n;
  }

  // The node of a full path, made with its parents (directories) when missing.
  Node* Make(std::string_view full) {
    char letter = PathDrive(full);
    if (letter == 0) return nullptr;
    // An existing drive keeps its data; a new one starts with 1234567 free bytes.
    Drive& d = drives.try_emplace(letter, Drive{1234567, {}, {}}).first->second;
    d.root.dir = true;
    Node* n = &d.root;
    for (std::string_view c : PathComponents(full)) {
      auto& child = n->children[std::string(c)];
      // Just the missing nodes become directories; one that exists keeps its kind.
      if (!child) {
        child = std::make_unique<Node>();
        child->dir = true;
      }
      n = child.get();
    }
    return n;
  }
};

MemoryDos::MemoryDos() : impl_(std::make_unique<Impl>()) {}
MemoryDos::~MemoryDos() = default;

void MemoryDos::AddDrive(char letter, std::int64_t free_bytes) {
  // Clearing bit 20h makes the letter upper case: "b" (62h) becomes "B" (42h).
  letter = static_cast<char>(letter & ~0x20);
  Drive& d = impl_->drives[letter];
  d.free_bytes = free_bytes;
  d.root.dir = true;
  // The current drive must exist, so the first drive added takes over if the current letter has
  // none.
  if (impl_->drives.count(impl_->current) == 0) impl_->current = letter;
}

void MemoryDos::AddDir(std::string_view dos_path) {
  Node* n = impl_->Make(impl_->Full(dos_path));
  if (n != nullptr) n->dir = true;
}

void MemoryDos::AddFile(std::string_view dos_path, std::string_view contents, std::uint32_t time,
                        std::uint8_t attr) {
  Node* n = impl_->Make(impl_->Full(dos_path));
  // Make returns new nodes as directories, and the lines below turn this one into a file. A root
  // cannot become a file and is left alone.
  if (n == nullptr || n == &impl_->DriveOf(impl_->Full(dos_path))->root) return;
  n->dir = false;
  n->children.clear();
  n->contents = contents;
  n->time = time;
  n->attr = attr;
}

void MemoryDos::Remove(std::string_view dos_path) {
  Str255 full = impl_->Full(dos_path);
  SearchPath sp = SplitSearchPath(full.view());
  Node* parent = impl_->Find(impl_->Full(sp.dir));
  // Erasing the child also frees everything below it. A root has no last component, so nothing is
  // removed.
  if (parent != nullptr && !sp.pattern.empty()) parent->children.erase(std::string(sp.pattern));
}

// The file need not exist: both open methods check this table before they look for the node.
void MemoryDos::FailOpen(std::string_view dos_path, int error) {
  impl_->fail_open[impl_->Full(dos_path).str()] = error;
}

void MemoryDos::FailReadAfter(std::string_view dos_path, int lines) {
  impl_->fail_read[impl_->Full(dos_path).str()] = lines;
}

void MemoryDos::SetFreeSpace(char letter, std::int64_t free_bytes) {
  auto it = impl_->drives.find(static_cast<char>(letter & ~0x20));
  if (it != impl_->drives.end()) it->second.free_bytes = free_bytes;
}

void MemoryDos::SetCurrent(std::string_view full_dir) {
  Str255 full = impl_->Full(full_dir);
  // Unlike ChangeDir, this creates a missing directory and leaves no entry in calls.
  Node* n = impl_->Make(full.view());
  if (n == nullptr) return;
  impl_->current = full[0];
  // substr(3) cuts the drive and first "\": "A:\WORK" is stored as "WORK" and a root as "".
  impl_->drives[full[0]].cwd = full.view().substr(3);
}

std::uint8_t MemoryDos::CurrentDrive() {
  return static_cast<std::uint8_t>(impl_->current - 'A' + 1);
}

std::optional<Str67> MemoryDos::CurrentDir(std::uint8_t drive) {
  auto it = impl_->drives.find(DriveLetter(drive, impl_->current));
  // An unknown drive gives no value, whereas a root gives an empty string; callers can tell them
  // apart.
  if (it == impl_->drives.end()) return std::nullopt;
  return Str67(it->second.cwd);
}

bool MemoryDos::ChangeDir(std::string_view full_path) {
  calls.push_back("ChangeDir " + std::string(full_path));
  Str255 full = impl_->Full(full_path);
  Node* n = impl_->Find(full.view());
  // A failed change leaves the current drive and directory as they were.
  if (n == nullptr || !n->dir) return false;
  impl_->current = full[0];
  impl_->drives[full[0]].cwd = full.view().substr(3);
  return true;
}

Str255 MemoryDos::FullPath(std::string_view path) {
  return impl_->Full(path);
}

std::unique_ptr<DirSearch> MemoryDos::FindFirst(std::string_view pattern, std::uint8_t attr,
                                                FindEntry& first) {
  calls.push_back("FindFirst " + std::string(pattern) + " " + Hex2(attr));
  SearchPath sp = SplitSearchPath(pattern);
  Str255 dir = impl_->Full(sp.dir);
  Node* n = impl_->Find(dir.view());
  if (n == nullptr || !n->dir) return nullptr;
  DosPattern pat(sp.pattern);
  bool dirs = (attr & kAttrDirectory) != 0;
  std::vector<FindEntry> out;
  auto add = [&out](std::string_view name, const Node& node) {
    FindEntry e;
    e.name = name;
    e.attr = node.dir ? kAttrDirectory : node.attr;
    e.time = node.time;
    e.size = node.dir ? 0 : static_cast<std::int64_t>(node.contents.size());
    out.push_back(e);
  };
  // "A:\" is 3 bytes long, so a root gets no dot entries. Elsewhere they precede the children, and
  // ".." carries the data of the searched directory itself.
  if (dirs && dir.size() > 3) {
    if (pat.Matches(".")) add(".", *n);
    if (pat.Matches("..")) add("..", *n);
  }
  for (const auto& [name, child] : n->children) {
    // Directories appear on request, next to the ordinary files. Hidden and system files are
    // skipped whatever attr asks for.
    if (child->dir ? !dirs : (child->attr & 0x06) != 0) continue;  // hidden and system files
    if (pat.Matches(name)) add(name, *child);
  }
  if (out.empty()) return nullptr;
  // Must come before the move on the next line, which empties out.
  first = out[0];
  return std::make_unique<VectorSearch>(std::move(out));
}

std::int64_t MemoryDos::FreeSpace(std::uint8_t drive) {
  calls.push_back("FreeSpace " + std::to_string(drive));
  auto it = impl_->drives.find(DriveLetter(drive, impl_->current));
  if (it == impl_->drives.end()) return -1;
  return it->second.free_bytes;
}

StatusOr<std::unique_ptr<TextFile>> MemoryDos::OpenText(std::string_view path) {
  calls.push_back("OpenText " + std::string(path));
  Str255 full = impl_->Full(path);
  // A planned error wins over the real state of the path, even for a missing file.
  if (auto it = impl_->fail_open.find(full.str()); it != impl_->fail_open.end()) {
    return DosFailure(it->second);
  }
  Node* n = impl_->Find(full.view());
  if (n == nullptr) {
    // DOS has two errors here: if the parent directory exists the file is missing, otherwise the
    // path is.
    Node* parent = impl_->Find(impl_->Full(SplitSearchPath(full.view()).dir));
    return DosFailure((parent != nullptr && parent->dir) ? kErrFileNotFound : kErrPathNotFound);
  }
  if (n->dir) return DosFailure(kErrAccessDenied);
  int fail_after = -1;
  if (auto it = impl_->fail_read.find(full.str()); it != impl_->fail_read.end()) {
    fail_after = it->second;
  }
  return std::make_unique<MemoryText>(FileTextToSjis(n->contents), fail_after);
}

namespace {

// A file's stored bytes; a read fault after `fail_after` bytes when that is not negative.
class MemoryBytes : public ByteFile {
 public:
  MemoryBytes(std::string bytes, long fail_after, std::atomic<long>& stream_reads)
      : bytes_(std::move(bytes)), fail_after_(fail_after), stream_reads_(stream_reads) {}
  long Read(char* buf, std::size_t n) override {
    ++stream_reads_;
    return Take(buf, n);
  }
  long ReadAt(char* buf, std::size_t n, std::uint64_t offset) override {
    // The offset is clamped to the size, so reading past the end gives 0 bytes. The position moves
    // as well, and a following Read continues from there.
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    return Take(buf, n);
  }
  bool ReadsOnAnyThread() const override { return true; }

 private:
  long Take(char* buf, std::size_t n) {
    // Bytes before the limit are still delivered: with a limit of 10 and reads of 8, the results
    // are 8, 2 and then -1. This test also keeps the subtraction on the next line from going below
    // zero.
    if (fail_after_ >= 0 && pos_ >= static_cast<std::size_t>(fail_after_)) return -1;
    if (fail_after_ >= 0) n = std::min(n, static_cast<std::size_t>(fail_after_) - pos_);
    n = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

  std::string bytes_;
  std::size_t pos_ = 0;
  long fail_after_;
  std::atomic<long>& stream_reads_;
};

}  // namespace

StatusOr<std::unique_ptr<ByteFile>> MemoryDos::OpenBytes(std::string_view path) {
  calls.push_back("OpenBytes " + std::string(path));
  Str255 full = impl_->Full(path);
  if (auto it = impl_->fail_open.find(full.str()); it != impl_->fail_open.end()) {
    return DosFailure(it->second);
  }
  Node* n = impl_->Find(full.view());
  // A missing parent directory is not told apart here, unlike in OpenText.
  if (n == nullptr || n->dir) return DosFailure(n == nullptr ? kErrFileNotFound : kErrAccessDenied);
  long fail_after = -1;
  if (auto it = impl_->fail_read.find(full.str()); it != impl_->fail_read.end()) {
    fail_after = it->second;  // lines for a text file, bytes here
  }
  // The bytes go out as stored, without the Shift-JIS conversion of OpenText. The file refers to
  // this object's read counter, so it must not outlive the disk.
  return std::make_unique<MemoryBytes>(n->contents, fail_after, stream_reads);
}

}  // namespace qiv
