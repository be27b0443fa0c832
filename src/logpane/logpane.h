// The log pane: capture-file names, index files, building the log list, and drawing it.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/state.h"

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

void DrawLogHeader(State& st);
void DrawLogLine(State& st, const LogEntry& e);
void DrawLogNormal(State& st, const LogEntry& e);
void DrawLogCursor(State& st, const LogEntry& e);
void DrawLogTitleOnly(State& st, const LogEntry& e);
void DrawNotFound(State& st);

}  // namespace qiv
