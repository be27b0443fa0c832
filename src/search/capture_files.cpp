#include "search/capture_files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "logpane/log_list.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// How deep directories are followed under a path given (a link that loops ends here).
constexpr int kMaxDepth = 8;

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return out;
}

// The last component of a full path without a trailing "\" ("A:\LOG\HOSTA" gives HOSTA); empty
// for a root.
std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return {};
  return path.substr(slash + 1);
}

std::string_view Parent(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return path;
  return path.substr(0, slash);
}

// The capture-file names of a directory, in the order of the log pane's lists: each
// conference's message and title logs, the board and library logs, then the libraries.
std::vector<std::pair<std::string, std::pair<CaptureKind, int>>> CaptureNames(
    std::string_view dir_name) {
  std::vector<std::pair<std::string, std::pair<CaptureKind, int>>> names;
  for (int n = 1; n <= 20; ++n) {
    names.push_back({LogFileName(dir_name, n).str(), {CaptureKind::kMessage, n}});
    names.push_back({TitleFileName(dir_name, n).str(), {CaptureKind::kTitle, n}});
  }
  names.push_back({LogFileName(dir_name, 101).str(), {CaptureKind::kBoard, 101}});
  names.push_back({LogFileName(dir_name, 102).str(), {CaptureKind::kLibrary, 102}});
  names.push_back({LogFileName(dir_name, 103).str(), {CaptureKind::kLibrary, 103}});
  for (int n = 1; n <= 20; ++n) {
    names.push_back({LibraryFileName(dir_name, n).str(), {CaptureKind::kLibrary, n}});
  }
  return names;
}

// The titles of an index file (the conference index "_" or the library index "#"), by number:
// the whole entry line cut to 80 bytes, as the log pane shows it; the first line of a number.
std::map<int, std::string> ReadTitles(Dos& dos, const std::string& index_path) {
  std::map<int, std::string> titles;
  StatusOr<std::unique_ptr<TextFile>> opened = dos.OpenText(index_path);
  if (!opened.ok()) return titles;
  std::unique_ptr<TextFile> file = std::move(*opened);
  Str255 line;
  bool header_done = false;
  while (file->ReadLine(line) == TextFile::Read::kLine) {
    if (!header_done) {
      header_done = EndsIndexHeader(line.view());
      continue;
    }
    const int n = IndexLineNumber(line.view());
    if (n < 1 || n > 20 || titles.count(n)) continue;
    std::string t(line.view().substr(0, 80));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    titles[n] = std::move(t);
  }
  return titles;
}

class Finder {
 public:
  Finder(Dos& dos, bool titles) : dos_(dos), titles_(titles) {}

  // A file found; `known`: its kind and number where the directory's listing told them.
  void AddFile(const std::string& path, const FindEntry& e,
               const std::pair<CaptureKind, int>* known = nullptr) {
    CaptureFile f;
    f.dos_path = path;
    f.size = e.size;
    f.time = e.time;
    const std::string_view parent = Parent(path);
    const std::string_view dir_name = LastComponent(parent);
    auto [kind, number] = known ? *known : ClassifyCaptureName(dir_name, LastComponent(path));
    if (kind != CaptureKind::kOther) {
      f.dir_name = std::string(dir_name);
      f.kind = kind;
      f.number = number;
      if (titles_) f.title = TitleOf(parent, kind, number);
    }
    out.files.push_back(std::move(f));
  }

  // The capture files of a directory in the log pane's order, then its subdirectories. Where
  // every capture name is a whole DOS name (a directory name of up to six characters without an
  // extension) one listing of the directory finds both; for a longer name each capture name is
  // looked up as DOS takes it (cut to eight characters, or to three of an extension).
  void VisitDir(const std::string& dir, int depth) {
    const std::string_view name = LastComponent(dir);
    std::vector<std::pair<std::string, std::pair<CaptureKind, int>>> names;
    if (!name.empty() && name[0] != '.') names = CaptureNames(UpperCaseText(name).view());
    const bool whole_names = name.size() <= 6 && name.find('.') == std::string_view::npos;
    if (!whole_names) {
      for (const auto& [file, kind] : names) {
        FindEntry e;
        if (dos_.FindFirst(Join(dir, file), kAttrArchive, e)) AddFile(Join(dir, e.name.view()), e);
      }
      names.clear();
    }
    std::vector<std::pair<std::size_t, FindEntry>> captures;  // place in `names`, entry
    std::vector<std::string> subdirs;
    FindEntry e;
    std::unique_ptr<DirSearch> s = dos_.FindFirst(Join(dir, "*.*"), kAttrDirectory, e);
    for (bool more = s != nullptr; more; more = s->Next(e)) {
      if (e.attr & kAttrDirectory) {
        if (e.name.view() != "." && e.name.view() != "..")
          subdirs.push_back(Join(dir, e.name.view()));
        continue;
      }
      if (e.name.view().size() != name.size() + 2) continue;
      const Str255 upper = UpperCaseText(e.name.view());
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k].first == upper.view()) captures.push_back({k, e});
      }
    }
    std::sort(captures.begin(), captures.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, entry] : captures) {
      AddFile(Join(dir, entry.name.view()), entry, &names[k].second);
    }
    if (depth >= kMaxDepth) return;
    for (const std::string& d : subdirs) VisitDir(d, depth + 1);
  }

  void Visit(const std::string& given) {
    std::string full = dos_.FullPath(given).str();
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    if (full.size() == 3 && full[1] == ':') {  // a root
      if (dos_.FreeSpace(static_cast<std::uint8_t>(full[0] - 'A' + 1)) < 0) {
        out.missing.push_back(given);
        return;
      }
      VisitDir(full.substr(0, 2), 0);
      return;
    }
    FindEntry e;
    std::unique_ptr<DirSearch> s = dos_.FindFirst(full, kAttrDirectory, e);
    if (!s) {
      out.missing.push_back(given);
      return;
    }
    const std::string dir(Parent(full));
    std::vector<std::string> dirs;
    for (bool more = true; more; more = s->Next(e)) {
      if (e.name.view() == "." || e.name.view() == "..") {
        // "A:\LOG\." names the directory itself.
        if (e.name.view() == "." && LastComponent(full) == ".") dirs.push_back(dir);
        continue;
      }
      if (e.attr & kAttrDirectory) {
        dirs.push_back(Join(dir, e.name.view()));
      } else {
        AddFile(Join(dir, e.name.view()), e);
      }
    }
    for (const std::string& d : dirs) VisitDir(d, 0);
  }

  CaptureFiles out;

 private:
  std::string TitleOf(std::string_view dir, CaptureKind kind, int number) {
    if (number > 100) return SpecialEntryTitle(number).str();
    const bool library = kind == CaptureKind::kLibrary;
    const std::string index = std::string(dir) + (library ? "#" : "_");
    auto it = index_titles_.find(index);
    if (it == index_titles_.end()) it = index_titles_.emplace(index, ReadTitles(dos_, index)).first;
    auto t = it->second.find(number);
    return t == it->second.end() ? std::string() : t->second;
  }

  Dos& dos_;
  bool titles_;
  std::map<std::string, std::map<int, std::string>> index_titles_;
};

}  // namespace

std::pair<CaptureKind, int> ClassifyCaptureName(std::string_view dir_name,
                                                std::string_view file_name) {
  if (dir_name.empty() || file_name.size() != dir_name.size() + 2) return {CaptureKind::kOther, 0};
  const Str255 upper = UpperCaseText(file_name);
  for (const auto& [name, kind] : CaptureNames(UpperCaseText(dir_name).view())) {
    if (name == upper.view()) return kind;
  }
  return {CaptureKind::kOther, 0};
}

CaptureFiles FindCaptureFiles(Dos& dos, const std::vector<std::string>& paths, bool titles) {
  Finder finder(dos, titles);
  for (const std::string& p : paths) finder.Visit(p);
  return std::move(finder.out);
}

}  // namespace qiv
