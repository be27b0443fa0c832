// The log directory and the directory list: resolved and built once at start.
#include "dirpane/dir_list.h"

#include <memory>
#include <optional>
#include <string_view>

#include "dirpane/dirpane.h"
#include "platform/errors.h"
#include "screen/pane_parts.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// " 見つからない !!"
constexpr std::string_view kNotFoundSuffix = " \x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2 !!";
// " ﾃﾞｨﾚｸﾄﾘ見つからない !!"
constexpr std::string_view kNoDirsSuffix =
    " \xC3\xDE\xA8\xDA\xB8\xC4\xD8\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2 !!";
// "ｵｰﾊﾞ ﾌﾛｰ": the overflow marker that takes the last slot of a full list.
constexpr std::string_view kOverflowName = "\xB5\xB0\xCA\xDE \xCC\xDB\xB0";

bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// Drive number of a path's drive letter (1 for A:), 0 when the path names none.
std::uint8_t DriveOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    return static_cast<std::uint8_t>(path[0] - '@');
  }
  return 0;
}

// The current directory of a drive with its drive letter in front ("B:\LOGS"), or nothing when
// the system cannot report it.
std::optional<Str67> DriveCurrentDir(Dos& dos, char letter) {
  std::optional<Str67> dir = dos.CurrentDir(static_cast<std::uint8_t>(letter - '@'));
  if (!dir) return std::nullopt;
  Str67 r;
  r += letter;
  r += ":\\";
  r += dir->view();
  return r;
}

// The log directory as the user named it, before expansion.
Str255 LogDirRequest(State& st) {
  std::string_view g = st.cfg.settings.cmd_log_dir.view();
  std::string_view s = st.start.start_dir_prefix.view();
  Str255 p;
  if (g.empty()) return p;
  if (g.size() == 1) {
    if (g == "\\") return Str255(s.substr(0, 3));
    return Cat({s, g});
  }
  if (g.size() == 2) {
    if (g[1] == ':' && IsDriveLetter(g[0])) {
      std::optional<Str67> cur = DriveCurrentDir(st.dos, g[0]);
      return cur ? Str255(cur->view()) : Str255(g);
    }
    if (g[0] == '\\') return Cat({s.substr(0, 2), g});
    return Cat({s, g});
  }
  if (g[1] == ':') return Str255(g);
  if (g[0] == '\\') return Cat({s.substr(0, 2), g});
  return Cat({s, g});
}

void AppendDir(DirList& dirs, std::string_view name) {
  DirEntry& e = dirs.at(dirs.count + 1);
  e = DirEntry{};
  e.name = name;
  ++dirs.count;
}

}  // namespace

void ResolveLogDir(State& st) {
  Str255 p = LogDirRequest(st);
  if (p.empty() || p.back() != '\\') p += '\\';

  // The rest of the system relies on the final "\" (root A:\ is 3 bytes, others end in one).
  Str255 full = st.dos.FullPath(p.view());
  if (!full.empty() && full.back() != '\\') full += '\\';
  // A DOS path has at most 66 bytes before its final "\": a longer one names no directory, and
  // cutting it would name another one.
  if (full.size() > Str67::kCapacity) ShowUsageAndExit(Cat({full.view(), kNotFoundSuffix}).view());
  st.log_dir = full.view();
  std::string_view log_dir = st.log_dir.view();

  bool entered = false;
  st.start.log_drive_start_dir.Clear();
  if (DriveOf(log_dir) != 0) {
    std::optional<Str67> before = DriveCurrentDir(st.dos, log_dir[0]);
    if (before) st.start.log_drive_start_dir = *before;
    std::string_view target = log_dir.size() == 3 ? log_dir : log_dir.substr(0, log_dir.size() - 1);
    entered = st.dos.ChangeDir(target);
  }
  if (entered && DiskFreeText(log_dir, st.dos) != std::string_view("ERR")) return;
  ShowUsageAndExit(Cat({log_dir, kNotFoundSuffix}).view());
}

void BuildDirList(State& st) {
  DirList& dirs = st.dirs;
  const Settings& set = st.cfg.settings;
  const MaskList& masks = set.dir_masks;
  std::string_view log_dir = st.log_dir.view();
  dirs.count = 0;

  // A root has no "." entry of its own for the search to find.
  if (log_dir.size() == 3) {
    for (int m = 0; m < masks.count; ++m) {
      std::string_view mask = masks.mask[m].view();
      if ((mask == "*.*" || mask == ".") && dirs.count < DirList::kMax) AppendDir(dirs, ".");
    }
  }

  for (int m = 0; m < masks.count && dirs.count < DirList::kMax; ++m) {
    std::string_view mask = masks.mask[m].view();
    FindEntry found;
    std::unique_ptr<DirSearch> search =
        st.dos.FindFirst(Cat({log_dir, mask}).view(), kAttrDirectory, found);
    if (!search) continue;
    do {
      if ((found.attr & kAttrDirectory) != 0 && found.name != std::string_view("..")) {
        AppendDir(dirs, mask == "." ? std::string_view(".") : found.name.view());
      }
    } while (dirs.count < DirList::kMax && search->Next(found));
  }

  if (set.sort_dirs) SortDirEntries(dirs.entry.data(), 1, dirs.count);
  if (set.dot_first) MoveDotFirst(dirs.entry.data(), dirs.count);

  if (dirs.count == DirList::kMax) {
    DirEntry& last = dirs.at(DirList::kMax);
    last.name = kOverflowName;
    last.size = 0;
    last.time = 0;
  }
  if (dirs.count == 0) ShowUsageAndExit(Cat({log_dir, kNoDirsSuffix}).view());
}

Str255 NameSortKey(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return Str255(name);
  Str255 key = PadRight(name.substr(0, dot), 8);
  key += name.substr(dot);
  return key;
}

void SortDirEntries(DirEntry* list, int first, int last) {
  for (int i = first; i < last; ++i) {
    int best = i;
    Str255 best_key = NameSortKey(list[i - 1].name.view());
    for (int j = i + 1; j <= last; ++j) {
      Str255 key = NameSortKey(list[j - 1].name.view());
      // string_view compares bytes as unsigned char, shorter prefix first.
      if (key.view() < best_key.view()) {
        best = j;
        best_key = key;
      }
    }
    if (best != i) std::swap(list[i - 1], list[best - 1]);
  }
}

void MoveDotFirst(DirEntry* list, int count) {
  int k = 0;
  for (int i = 1; i <= count; ++i) {
    if (list[i - 1].name == std::string_view(".")) {
      k = i;
      break;
    }
  }
  if (k <= 1) return;
  DirEntry saved = list[k - 1];
  for (int i = k; i > 1; --i) list[i - 1] = list[i - 2];
  list[0] = saved;
}

const DirEntry& CursorDir(const State& st) {
  static const DirEntry kNone{};
  int i = st.loop.dir_cursor;
  if (i < 1 || i > st.dirs.count) return kNone;
  return st.dirs.at(i);
}

Str255 EntryFileLine(const State& st, const DirEntry& e) {
  return FileLineText(e.name.view(), e.size, e.time, st.log_dir.view(),
                      st.cfg.settings.upper_case_names);
}

}  // namespace qiv
