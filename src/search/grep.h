// qiv98 --grep: the capture files under the log directory (or the paths given) searched on
// Shift-JIS character boundaries, in the text as qiv98 --cat shows it, across the cores, with
// each hit named by its DOS path and line.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"
#include "search/grep_options.h"
#include "search/index.h"

namespace qiv {

struct GrepIo {
  int out_fd = 1;
  int err_fd = 2;
  bool out_is_terminal = false;       // --color=auto colours only a terminal
  bool err_is_terminal = false;       // the progress line goes only to a terminal
  bool ambiguous_wide = false;        // the shown text's single-byte glyphs, as --cat picks them
  const IndexPlace* index = nullptr;  // where the index is kept (null: no index)
};

// Searches and writes the hits; returns the exit status (0 a line matched, 1 none did, 2 an
// error). `default_paths` (Shift-JIS DOS paths) are searched when the options name none.
int RunGrep(Dos& dos, const GrepOptions& options, const std::vector<std::string>& default_paths,
            const GrepIo& io);

}  // namespace qiv
