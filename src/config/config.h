// Finding and reading the configuration file, and parsing each class of line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "keyboard/keyboard.h"
#include "platform/dos.h"

namespace qiv {

// What the search starts from (the command line and the program file).
struct ConfigInputs {
  std::string_view cmd_cfg_file;  // CmdCfgFile, upper case, may be empty
  std::string_view program_dir;   // ProgramDir, with its final "\"
  std::string_view program_name;  // ProgramName
};

// Finds and reads the configuration. True when a file was read (cfg filled, labels applied to
// the function keys); false with the not-found message for the usage screen. A file found that
// cannot be read to its end is the error (a read fault, naming the file).
StatusOr<bool> LoadConfiguration(const ConfigInputs& in, Dos& dos, Keyboard& keyboard,
                                 Configuration& cfg, Str255& not_found_message);
// Tries one file name; true when it opened and was read completely, false when it did not
// open; a read fault as for LoadConfiguration.
StatusOr<bool> ReadConfigFile(std::string_view name, Dos& dos, Keyboard& keyboard,
                              Configuration& cfg);
void ResetSettings(Configuration& cfg);
void ParseConfigLine(std::string_view line, const std::vector<std::string>& env,
                     Configuration& cfg);

// Settings lines.
Str255 NextWord(Str255& text);
std::uint16_t SumNumbers(std::string_view line);
std::uint8_t AttributeFromCode(std::uint16_t v);
void ParseLogDirLine(std::string_view line, Settings& s);
void ParseMaskLine(std::string_view line, MaskList& list, int keyword_length);
void ParseOptionLine(std::string_view line, Settings& s);
void ParseAttributeLine(std::string_view line, Settings& s);

// Key binding lines.
ActionCode ParseActionName(std::string_view text);
void SetKeyActions(std::string_view text, int scan, KeyMap& keys);
void ParseKeyLine(std::string_view line, KeyMap& keys);
void ParseFunctionKeyLine(std::string_view line, std::string_view raw, Configuration& cfg);
// The configuration name of a scan code ("ESC", "RLUP", "A", "+"), empty when it has none.
std::string_view KeyNameOf(int scan);
// The configuration name of an action ("#E", "&A"), for listings.
Str4 ActionNameOf(ActionCode code);

// Command and association lines.
void ParseUserCommandLine(std::string_view line, std::string_view raw, Configuration& cfg);
void SetUserCommand(ActionCode code, std::string_view raw, Configuration& cfg);
void ParseAssociationLine(std::string_view line, Configuration& cfg);

// The whole configuration as readable UTF-8 text (the --print-config listing).
std::string DescribeConfiguration(const Configuration& cfg, std::string_view log_dir);

// UTF-8 text of a listing with its control bytes written as \xNN, so that a line taken from a file
// stays one line and sends the terminal no control codes.
std::string VisibleText(std::string_view utf8);

}  // namespace qiv
