// Finding and reading the configuration file, and handing each line of its block to the parser
// of its class.
#include <cstddef>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/line_classes.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// " 見つからない !!" ("not found"), after a blank.
constexpr std::string_view kNotFound = " \x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2 !!";

// Whether the name ends in "\" or ":" (so it names a directory); the second byte of a
// double-byte character does not count.
bool NamesDirectory(std::string_view name) {
  bool last_is_separator = false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = SjisCharLength(name, i);
    // The second byte of a Shift-JIS character can have the same value as "\", so only one-byte
    // characters count. Each step overwrites the flag, so the last character decides, and an empty
    // name gives false.
    last_is_separator = len == 1 && (name[i] == '\\' || name[i] == ':');
    i += len;
  }
  return last_is_separator;
}

}  // namespace

void ResetSettings(Configuration& cfg) {
  cfg.commands.Clear();
  cfg.settings.file_masks = MaskList{};
  cfg.settings.dir_masks = MaskList{};
  cfg.settings.mesopt_masks = MaskList{};
  cfg.settings.dir_rows = 0;
  cfg.settings.upper_case_names = 0;
  cfg.settings.dot_first = 0;
  cfg.settings.sort_dirs = 0;
  cfg.settings.sort_files = 0;
  cfg.settings.status_line = 0;
  cfg.settings.title_view = 0;
  cfg.settings.split_layout = 0;
  cfg.settings.key_line = 0;
  cfg.settings.round_corners = 0;
  for (Str16& label : cfg.fn_key_labels) label.Clear();
  cfg.keys.Reset();
  for (AssocRule& r : cfg.assoc) r = AssocRule{};
  cfg.assoc_count = 0;
  // The attribute words keep their values, and the log directory of the command line stays.
}

void ParseConfigLine(std::string_view line, const std::vector<std::string>& env,
                     Configuration& cfg) {
  // Two forms of the line come back: the prepared one is classified and parsed, while function key
  // and user command lines also get the raw one.
  const PreparedLine l = PrepareConfigLine(line, env);
  const std::string_view p = l.prepared.view();
  Settings& s = cfg.settings;
  const LineClass c = ClassifyConfigLine(p);
  const auto head = static_cast<int>(LineClassHead(c).size());
  switch (c) {
    case LineClass::kLogDir:
      // A log directory already in cmd_log_dir wins: the line is then dropped unparsed.
      if (s.cmd_log_dir.empty()) ParseLogDirLine(p, s);
      return;
    case LineClass::kFileMasks:
      return ParseMaskLine(p, s.file_masks, head);
    case LineClass::kDirMasks:
      return ParseMaskLine(p, s.dir_masks, head);
    case LineClass::kMesoptMasks:
      return ParseMaskLine(p, s.mesopt_masks, head);
    case LineClass::kFunctionKey:
      return ParseFunctionKeyLine(p, l.raw, cfg);
    case LineClass::kOption:
      return ParseOptionLine(p, s);
    case LineClass::kAttribute:
      return ParseAttributeLine(p, s);
    case LineClass::kKey:
      return ParseKeyLine(p, cfg.keys);
    case LineClass::kUserCommand:
      return ParseUserCommandLine(p, l.raw, cfg);
    case LineClass::kAssociation:
      return ParseAssociationLine(p, cfg);
    case LineClass::kIgnored:
      return;
  }
}

StatusOr<bool> ReadConfigFile(std::string_view name, Dos& dos, Keyboard& keyboard,
                              Configuration& cfg) {
  // Set before the open, so it holds the last name tried even after a failure; LoadConfiguration
  // builds its not-found messages from it.
  cfg.config_path = dos.FullPath(name);
  StatusOr<std::unique_ptr<TextFile>> opened = dos.OpenText(cfg.config_path);
  // A file that does not open is no error, so the search can go on to the next name.
  if (!opened.ok()) return false;
  std::unique_ptr<TextFile> file = std::move(*opened);

  // Done only after the open succeeds, so a name that is not found leaves the settings alone.
  ResetSettings(cfg);
  const std::vector<std::string>& env = dos.Environment();
  Str255 line;
  bool failed = false;
  // End of file and a read error both give false and stop the loops; `failed` tells them apart
  // afterwards.
  auto next_line = [&]() {
    TextFile::Read r = file->ReadLine(line);
    failed = r == TextFile::Read::kError;
    return r == TextFile::Read::kLine;
  };

  // The start line itself is not parsed. In a file without one, the second loop never runs, and
  // the result is still true, with the settings just reset.
  bool in_block = false;
  while (!in_block && next_line()) in_block = IsBlockStart(line);
  while (in_block && next_line()) {
    if (IsBlockEnd(line)) break;
    if (IsSkippedLine(line)) continue;
    ParseConfigLine(line, env, cfg);
  }
  file.reset();
  // By now cfg has been reset and perhaps partly filled, but the keyboard still has its former
  // labels.
  if (failed) {
    return Status::Error(kErrReadFault, "cannot read the configuration (" +
                                            SjisToUtf8(cfg.config_path.view()) + ")");
  }

  keyboard.SetFunctionKeys(cfg.fn_key_labels);
  return true;
}

StatusOr<bool> LoadConfiguration(const ConfigInputs& in, Dos& dos, Keyboard& keyboard,
                                 Configuration& cfg, Str255& not_found_message) {
  // A file read, or one that cannot be read to its end, ends the search.
  auto done = [](const StatusOr<bool>& r) { return !r.ok() || *r; };
  Str79 c(in.cmd_cfg_file);
  // The added "\" makes NamesDirectory take these two as directories: ".." becomes "..\" and the
  // search looks inside it.
  if (c == std::string_view(".") || c == std::string_view("..")) c.Append('\\');
  const Str255 own_name = Cat({in.program_name, ".CFG"});

  // With "B:\CFG\" and a program_name of QIV98, this tries B:\CFG\QIV98.CFG, then B:\CFG\QIV.CFG.
  // The program's directory is not searched as well.
  if (!c.empty() && NamesDirectory(c)) {
    if (StatusOr<bool> r = ReadConfigFile(Cat({c, own_name}), dos, keyboard, cfg); done(r))
      return r;
    if (StatusOr<bool> r = ReadConfigFile(Cat({c, "QIV.CFG"}), dos, keyboard, cfg); done(r))
      return r;
    not_found_message = Cat({PathDirPart(cfg.config_path), " ", own_name, ", QIV.CFG ", kNotFound});
    return false;
  }
  // A file named outright is the only one tried; there is no fallback to the default names.
  if (!c.empty()) {
    if (StatusOr<bool> r = ReadConfigFile(c, dos, keyboard, cfg); done(r)) return r;
    not_found_message =
        Cat({PathNamePart(cfg.config_path), PathExtPart(cfg.config_path), kNotFound});
    return false;
  }
  // The order is the precedence: the program's own name, first as given and then in program_dir,
  // comes before QIV.CFG in the same two places.
  const Str255 candidates[] = {own_name, Cat({in.program_dir, own_name}), Str255("QIV.CFG"),
                               Cat({in.program_dir, "QIV.CFG"})};
  for (const Str255& name : candidates) {
    if (StatusOr<bool> r = ReadConfigFile(name, dos, keyboard, cfg); done(r)) return r;
  }
  not_found_message = Cat({own_name, ", QIV.CFG ", kNotFound});
  return false;
}

}  // namespace qiv
