// The host's long options, taken off the command line before the DOS-style arguments are read.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qiv {

struct HostOptions {
  std::vector<std::pair<char, std::string>> drives;  // --drive=L:DIR, in order
  bool demo = false;
  bool help = false;
  bool version = false;
  bool print_config = false;
  bool keys = false;
  std::optional<std::string> host_path;  // --host-path=DOSPATH
  bool cat = false;                      // --cat: the arguments after it are files to show
  std::vector<std::string> cat_files;
  std::vector<std::string> dos_args;  // everything else, unchanged (host bytes)
  std::string error;                  // a malformed host option, for the user
};

HostOptions ParseHostOptions(const std::vector<std::string>& argv_after_program);

// The host help text (UTF-8).
std::string HostHelpText();

}  // namespace qiv
