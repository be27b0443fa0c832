// The host's long options, taken off the command line before the DOS-style arguments are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "platform/terminal/glyphs.h"

namespace qiv {

struct HostOptions {
  std::vector<std::pair<char, std::string>> drives;  // --drive=L:DIR, in order
  bool demo = false;
  bool help = false;
  bool version = false;
  bool print_config = false;
  bool check_config = false;
  bool keys = false;
  bool init = false;  // --init [LOGDIR]: the log directory is in dos_args
  // --colors: how the PC-98 colours are painted; none: as QIV98_COLORS says, else the terminal
  // is asked for its background.
  std::optional<Palette> colours;
  std::optional<std::string> host_path;  // --host-path=DOSPATH
  bool null = false;                     // -0, --null: --host-path ends its path with a 0 byte
  bool cat = false;  // --cat: the arguments after it are files to show ("--" ends its options)
  std::vector<std::string> cat_files;
  bool grep = false;  // --grep: the arguments after it are its options, pattern and paths
  std::vector<std::string> grep_args;
  bool index = false;  // --index: the arguments after it are its paths and options
  std::vector<std::string> index_args;
  std::vector<std::string> dos_args;  // everything else, unchanged (host bytes)
};

// Every word that begins with "--" is a host option; an unknown one is an error. A lone "--"
// ends the host options: the words after it are DOS-style arguments whatever they look like.
// The first malformed or unknown option is the error (status 2), named for the user.
StatusOr<HostOptions> ParseHostOptions(const std::vector<std::string>& argv_after_program);

// The palette named by --colors or QIV98_COLORS ("light", "dark", "pc98" or "terminal"); none
// for anything else.
std::optional<Palette> PaletteFromText(std::string_view text);

// The host help text (UTF-8).
std::string HostHelpText();

}  // namespace qiv
