// The log list of the selected directory: capture-file names, the index files, the lookups of an
// entry's files, the four ways of building the list, and its pages. The records themselves
// (LogEntry, LogList, ListMode) are in state/lists.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/state.h"
#include "textutil/counted_str.h"

namespace qiv {

// Capture-file names: the selected directory's name followed by the two-byte suffix.
Str255 LogFileName(std::string_view dir_name, int number);  // 1..20, 101..103
Str255 TitleFileName(std::string_view dir_name, int number);
Str255 LibraryFileName(std::string_view dir_name, int number);

// Index files: the line that ends the header ("番号" first), the number of an entry line
// (within bytes 1..5, or 2..6 after a star; its low 8 bits), and the title of a special entry
// (101 board log, 102 and 103 library logs).
bool EndsIndexHeader(std::string_view line);
std::uint8_t IndexLineNumber(std::string_view line);
Str80 SpecialEntryTitle(int number);

void ReadIndexFile(State& st);
void ProbeConferenceFiles(State& st, LogEntry& e);
void ProbeLibraryFile(State& st, LogEntry& e);
void AddSpecialEntry(State& st, int number);
Str255 ReadFirstLine(State& st, std::string_view name);

void BuildLogList(State& st);
void ListCompanionFiles(State& st);
void ListMaskFiles(State& st, const MaskList& masks);
void SortLogEntries(LogList& list, int count);

// Rebuilds the list unless the last action kept it, lays it out in pages of the log pane's
// height and puts the log cursor on an entry with a file.
void PaginateLogList(State& st);

}  // namespace qiv
