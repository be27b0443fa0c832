// The log list of the selected directory: capture-file names, the index files, the lookups of an
// entry's files, the four ways of building the list, and its pages. The records themselves
// (LogEntry, LogList, ListMode) are in state/lists.h.
#pragma once

#include <string_view>

#include "state/state.h"
#include "textutil/counted_str.h"

namespace qiv {

// Capture-file names: the selected directory's name followed by the two-byte suffix.
Str255 LogFileName(std::string_view dir_name, int number);  // 1..20, 101..103
Str255 TitleFileName(std::string_view dir_name, int number);
Str255 LibraryFileName(std::string_view dir_name, int number);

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
