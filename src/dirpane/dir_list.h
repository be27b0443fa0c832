// The log directory and the directory list: resolved and built once at start, and the entry
// under the directory cursor. The records themselves (DirEntry, DirList) are in state/lists.h.
#pragma once

#include <string_view>

#include "state/state.h"
#include "textutil/counted_str.h"

namespace qiv {

void ResolveLogDir(State& st);
void BuildDirList(State& st);
Str255 NameSortKey(std::string_view name);
// Sorts positions first..last (from 1) of `list` by NameSortKey of their names.
void SortDirEntries(DirEntry* list, int first, int last);
void MoveDotFirst(DirEntry* list, int count);

// The entry under the directory cursor; an empty entry when the cursor is off the list.
const DirEntry& CursorDir(const State& st);
// The file line (FileLineText) of an entry or a file slot, in the run's log directory and name
// case.
Str255 EntryFileLine(const State& st, const DirEntry& e);

}  // namespace qiv
