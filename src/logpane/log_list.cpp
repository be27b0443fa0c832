// The log list of the selected directory: capture-file names, the index files, the lookups of
// an entry's files, and the four ways of building the list.
#include "logpane/log_list.h"

#include <array>
#include <memory>
#include <string_view>

#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "platform/errors.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// "番号": the line that ends the header of an index file.
constexpr std::string_view kIndexHeaderMark = "\x94\xD4\x8D\x86";
// "☆" and 26 spaces: the front of a special entry's title.
constexpr std::string_view kSpecialTitleFront = "\x81\x99                          ";
// "掲示板"
constexpr std::string_view kBoardName = "\x8C\x66\x8E\xA6\x94\xC2";
// "ﾗｲﾌﾞﾗﾘ"
constexpr std::string_view kLibraryName = "\xD7\xB2\xCC\xDE\xD7\xD8";

constexpr std::string_view kErrorText = "cannot read file";

// Two-byte suffix of a numbered capture file: the kind character of the first or second ten,
// then the digit (or "A" for the tenth). Empty for a number outside 1..20.
Str4 NumberedSuffix(char first_ten, char second_ten, int number) {
  Str4 s;
  if (number < 1 || number > 20) return s;
  s += number <= 10 ? first_ten : second_ten;
  int digit = (number - 1) % 10 + 1;
  s += digit == 10 ? 'A' : static_cast<char>('0' + digit);
  return s;
}

Str255 WithSuffix(std::string_view dir_name, std::string_view suffix) {
  if (suffix.empty()) return Str255();
  return Cat({dir_name, suffix});
}

std::string_view SelectedDirName(const State& st) {
  return CursorDir(st).name.view();
}

void FillSlot(DirEntry& slot, const FindEntry& found) {
  slot.name = found.name;
  slot.size = found.size;
  slot.time = found.time;
}

// Looks a file up in the selected directory; a found file fills the slot and counts.
bool LookUp(State& st, std::string_view name, DirEntry& slot, std::uint8_t& flag) {
  if (name.empty()) return false;
  FindEntry found;
  std::unique_ptr<DirSearch> search = st.dos.FindFirst(
      Cat({st.logs.selected_dir_path.view(), "\\", name}).view(), kAttrArchive, found);
  if (!search) return false;
  FillSlot(slot, found);
  flag = 1;
  ++st.logs.file_count;
  return true;
}

[[noreturn]] void ReadFailed(std::string_view path, DosError code = kErrReadFault) {
  throw RunTimeError{code, std::string(kErrorText), std::string(path)};
}

LogEntry& AppendEntry(LogList& logs) {
  LogEntry& e = logs.at(logs.count + 1);
  e = LogEntry{};
  ++logs.count;
  return e;
}

// A plain file entry: the file in the first slot.
LogEntry& AppendFileEntry(LogList& logs, const FindEntry& found) {
  LogEntry& e = AppendEntry(logs);
  FillSlot(e.log_file, found);
  e.has_log_file = 1;
  ++logs.file_count;
  return e;
}

void SortLogRange(LogList& list, int first, int last) {
  if (last > LogList::kMax) last = LogList::kMax;
  if (last - first < 1) return;
  // Each entry's key once; keys move with their entries. The key of a 12-byte name is at most
  // 20 bytes (a name of up to 8 padded to 8, then the rest), so none is cut here.
  std::array<CountedStr<20>, LogList::kMax + 1> keys;
  for (int i = first; i <= last; ++i) keys[i] = NameSortKey(list.at(i).log_file.name.view());
  for (int i = first; i < last; ++i) {
    int best = i;
    for (int j = i + 1; j <= last; ++j) {
      if (keys[j].view() < keys[best].view()) best = j;
    }
    if (best != i) {
      std::swap(list.at(i), list.at(best));
      std::swap(keys[i], keys[best]);
    }
  }
}

void ProbeEntry(State& st, LogEntry& e) {
  if (st.logs.list_mode == lmConference) {
    ProbeConferenceFiles(st, e);
  } else {
    ProbeLibraryFile(st, e);
  }
}

// The index entries get their files; then the numbers the index did not list are appended
// when they have a file, titled with its file line.
void ProbeNumbers(State& st) {
  LogList& logs = st.logs;
  std::array<bool, 21> listed{};
  for (int i = 1; i <= logs.count; ++i) {
    LogEntry& e = logs.at(i);
    e.log_file.name.Clear();
    e.title_file.name.Clear();
    e.has_log_file = 0;
    e.has_title_file = 0;
    ProbeEntry(st, e);
    if (e.number >= 1 && e.number <= 20) listed[e.number] = true;
  }
  for (int n = 1; n <= 20 && logs.count < LogList::kMax; ++n) {
    if (listed[n]) continue;
    LogEntry probe;
    probe.number = static_cast<std::uint8_t>(n);
    ProbeEntry(st, probe);
    if (!probe.HasFile()) continue;
    probe.title = EntryFileLine(st, probe.has_log_file ? probe.log_file : probe.title_file);
    AppendEntry(logs) = probe;
  }
}

}  // namespace

std::uint8_t IndexLineNumber(std::string_view line) {
  std::string_view field = line;
  if (!field.empty() && field[0] == '*') field.remove_prefix(1);
  field = field.substr(0, 5);
  return static_cast<std::uint8_t>(TextToInt(field) & 0xFF);
}

bool EndsIndexHeader(std::string_view line) {
  return line.substr(0, 4) == kIndexHeaderMark;
}

Str80 SpecialEntryTitle(int number) {
  return Cat({kSpecialTitleFront, number == 101 ? kBoardName : kLibraryName});
}

Str255 LogFileName(std::string_view dir_name, int number) {
  switch (number) {
    case 101:
      return WithSuffix(dir_name, "~B");
    case 102:
      return WithSuffix(dir_name, "~L");
    case 103:
      return WithSuffix(dir_name, "_L");
    default:
      return WithSuffix(dir_name, NumberedSuffix('_', '~', number).view());
  }
}

Str255 TitleFileName(std::string_view dir_name, int number) {
  return WithSuffix(dir_name, NumberedSuffix('%', '&', number).view());
}

Str255 LibraryFileName(std::string_view dir_name, int number) {
  return WithSuffix(dir_name, NumberedSuffix('#', '$', number).view());
}

void ReadIndexFile(State& st) {
  LogList& logs = st.logs;
  Str255 path = logs.selected_dir_path;
  path += logs.list_mode == lmConference ? '_' : '#';
  StatusOr<std::unique_ptr<TextFile>> opened = st.dos.OpenText(path.view());
  if (!opened.ok()) {
    logs.list_mode = lmNoIndex;
    return;
  }
  std::unique_ptr<TextFile> file = std::move(*opened);

  Str255 line;
  auto next = [&]() {
    TextFile::Read r = file->ReadLine(line);
    if (r == TextFile::Read::kError) ReadFailed(path.view());
    return r == TextFile::Read::kLine;
  };
  bool header_done = false;
  while (!header_done && next()) header_done = EndsIndexHeader(line.view());
  if (!header_done) return;

  while (logs.count < LogList::kMax && next()) {
    std::uint8_t number = IndexLineNumber(line.view());
    if (number < 1 || number > 20) continue;
    LogEntry& e = AppendEntry(logs);
    e.number = number;
    e.title = line;
  }
}

void ProbeConferenceFiles(State& st, LogEntry& e) {
  std::string_view dir = SelectedDirName(st);
  LookUp(st, LogFileName(dir, e.number).view(), e.log_file, e.has_log_file);
  LookUp(st, TitleFileName(dir, e.number).view(), e.title_file, e.has_title_file);
}

void ProbeLibraryFile(State& st, LogEntry& e) {
  LookUp(st, LibraryFileName(SelectedDirName(st), e.number).view(), e.log_file, e.has_log_file);
}

void AddSpecialEntry(State& st, int number) {
  LogList& logs = st.logs;
  if (logs.count >= LogList::kMax) return;
  LogEntry found;
  if (!LookUp(st, LogFileName(SelectedDirName(st), number).view(), found.log_file,
              found.has_log_file)) {
    return;
  }
  LogEntry& e = AppendEntry(logs);
  e.number = static_cast<std::uint8_t>(number);
  e.title = SpecialEntryTitle(number);
  e.log_file = found.log_file;
  e.has_log_file = 1;
  e.has_title_file = 0;
}

Str255 ReadFirstLine(State& st, std::string_view name) {
  Str255 path = Cat({st.log_dir.view(), name});
  StatusOr<std::unique_ptr<TextFile>> opened = st.dos.OpenText(path.view());
  if (!opened.ok()) ReadFailed(path.view(), static_cast<DosError>(opened.status().code()));
  std::unique_ptr<TextFile> file = std::move(*opened);
  Str255 line;
  switch (file->ReadLine(line)) {
    case TextFile::Read::kLine:
      return line;
    case TextFile::Read::kEnd:
      return Str255();
    case TextFile::Read::kError:
      break;
  }
  ReadFailed(path.view());
}

void BuildLogList(State& st) {
  LogList& logs = st.logs;
  logs.list_mode = logs.requested_list_mode;

  std::string_view log_dir = st.log_dir.view();
  std::string_view name = SelectedDirName(st);
  if (name == ".") {
    logs.selected_dir_path = log_dir.substr(0, log_dir.empty() ? 0 : log_dir.size() - 1);
  } else {
    logs.selected_dir_path = Cat({log_dir, name});
  }

  if (st.loop.dir_cursor >= 1 && st.loop.dir_cursor <= st.dirs.count) {
    DrawDirSelected(st, st.loop.dir_cursor);
  }
  st.screen.ClearLines(st.layout.log_top, st.layout.screen_bottom);

  logs.count = 0;
  logs.file_count = 0;

  // A drive alone names its root.
  std::string_view path = logs.selected_dir_path.view();
  bool entered = path.size() == 2 && path[1] == ':' ? st.dos.ChangeDir(Cat({path, "\\"}).view())
                                                    : st.dos.ChangeDir(path);
  if (!entered) {
    // The overflow marker, or a directory removed since the list was built: an empty file list,
    // and the current directory stays where it was.
    logs.list_mode = lmFiles;
    return;
  }

  if (logs.list_mode == lmConference || logs.list_mode == lmLibrary) ReadIndexFile(st);

  if (logs.list_mode == lmConference || logs.list_mode == lmLibrary) {
    ProbeNumbers(st);
    if (logs.list_mode == lmConference) {
      AddSpecialEntry(st, 101);
      AddSpecialEntry(st, 102);
      AddSpecialEntry(st, 103);
      ListMaskFiles(st, st.cfg.settings.mesopt_masks);
    }
  } else {
    ListCompanionFiles(st);
  }

  if (logs.count == 0) {
    logs.list_mode = lmFiles;
    ListMaskFiles(st, st.cfg.settings.file_masks);
  }
}

void ListCompanionFiles(State& st) {
  LogList& logs = st.logs;
  FindEntry found;
  std::unique_ptr<DirSearch> search =
      st.dos.FindFirst(Cat({logs.selected_dir_path.view(), "\\*.*"}).view(), kAttrArchive, found);
  if (!search) return;
  do {
    if ((found.attr & kAttrArchive) == 0) continue;
    // Only a name of at most 7 bytes without extension can have a companion of its own.
    if (found.name.size() > 7 || !PathExtPart(found.name.view()).empty()) continue;
    FindEntry companion;
    if (!st.dos.FindFirst(Cat({st.log_dir.view(), found.name.view(), "_"}).view(), kAttrArchive,
                          companion)) {
      continue;
    }
    Str255 title = ReadFirstLine(st, companion.name.view());
    LogEntry& e = AppendFileEntry(logs, found);
    e.title = title;
  } while (logs.count < LogList::kMax && search->Next(found));
}

void ListMaskFiles(State& st, const MaskList& masks) {
  LogList& logs = st.logs;
  const int first = logs.count + 1;
  for (int m = 0; m < masks.count && logs.count < LogList::kMax; ++m) {
    FindEntry found;
    std::unique_ptr<DirSearch> search =
        st.dos.FindFirst(Cat({logs.selected_dir_path.view(), "\\", masks.mask[m].view()}).view(),
                         kAttrArchive, found);
    if (!search) continue;
    do {
      if ((found.attr & kAttrArchive) == 0) continue;
      LogEntry& e = AppendFileEntry(logs, found);
      e.title = EntryFileLine(st, e.log_file);
    } while (logs.count < LogList::kMax && search->Next(found));
  }
  // Only the entries appended here are sorted: in a conference list the ones before them keep
  // the order of the index and the numbers.
  if (st.cfg.settings.sort_files) SortLogRange(logs, first, logs.count);
}

void SortLogEntries(LogList& list, int count) {
  SortLogRange(list, 1, count);
}

void PaginateLogList(State& st) {
  LoopState& l = st.loop;
  LogList& logs = st.logs;
  if (!l.keep_log_list) BuildLogList(st);
  int k = st.layout.log_bottom - st.layout.log_top;
  if (k < 1) k = 1;
  for (int i = 1; i <= logs.count; ++i) {
    logs.at(i).page = static_cast<std::uint8_t>((i - 1) / k + 1);
    logs.at(i).row = static_cast<std::uint8_t>(st.layout.log_top + 1 + (i - 1) % k);
  }
  l.log_page_count = static_cast<std::int16_t>(logs.count > 0 ? (logs.count - 1) / k + 1 : 1);
  if (logs.file_count > 0 && logs.count > 0) {
    if (!l.keep_log_cursor) l.log_cursor = 1;
    if (l.log_cursor > logs.count) l.log_cursor = logs.count;
    if (l.log_cursor < 1) l.log_cursor = 1;
    for (int n = 0; n < logs.count && !logs.at(l.log_cursor).HasFile(); ++n) {
      l.log_cursor = static_cast<std::int16_t>(l.log_cursor % logs.count + 1);
    }
    l.log_page = logs.at(l.log_cursor).page;
  } else {
    l.log_page = 1;
  }
}

}  // namespace qiv
