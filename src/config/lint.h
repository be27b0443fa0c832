// The configuration checked line by line: which lines of the block the reader ignores, and which
// it reads in a way the writer may not mean. The reading itself is the reader's; this only
// re-reads the file and tells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace qiv {

struct ConfigFinding {
  int line = 0;      // line number in the file, from 1; 0 for the file as a whole
  std::string text;  // the line as written (Shift-JIS)
  std::string why;   // why it is listed (ASCII)
};

// Reads the configuration file `path` again and lists its findings in file order.
// `log_dir_given`: the command line named a log directory, so every LOGDIR line is ignored.
std::vector<ConfigFinding> LintConfigFile(Dos& dos, std::string_view path, bool log_dir_given);

// The findings checked on one block given as lines (for tests and the file reader above).
std::vector<ConfigFinding> LintConfigLines(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& env, bool log_dir_given);

// "FILE:LINE: TEXT: why" lines in UTF-8, one a finding.
std::string FormatFindings(const std::vector<ConfigFinding>& findings, std::string_view file);

}  // namespace qiv
