// qiv98 --cat FILE...: PC-98 text files on standard output in UTF-8, the way the screen shows
// them, for a pager. Errors go to standard error as cat reports them.
#pragma once

#include <string>
#include <vector>

namespace qiv {

// Writes each file ("-" or none: standard input) to out_fd; returns 0, or 1 when a file could
// not be read. A file that is wholly valid UTF-8 with a byte above 7Fh is written unchanged.
// `ambiguous_wide`: the terminal shows East Asian ambiguous characters two columns wide.
int CatFiles(const std::vector<std::string>& files, bool ambiguous_wide, int out_fd, int err_fd);

}  // namespace qiv
