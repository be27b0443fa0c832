/*
 * Sorts the words of the command line into one HostOptions record and builds the help text.
 * ParseHostOptions walks the words once, left to right; Split cuts a long option at its "=", and
 * TakeOption sets the matching field or returns the reason for a refusal. Order matters: "--cat",
 * "--grep" and "--index" claim all the words after them, so other host options have to come first,
 * and a bare "--" turns the rest into DOS-style arguments. The caller gets either the filled
 * record or the first refusal with status 2.
 */
#include "control/host_options.h"

#include <string_view>

#include "platform/image/disk_image.h"

namespace qiv {

namespace {

// "--name=value" split at its "="; the value is empty (and `has_value` false) without one.
struct LongOption {
  // Both views point into the word given to Split, so that word has to outlive them.
  std::string_view name;
  std::string_view value;
  // Tells "--cat=" from "--cat": the value is empty in both, but only the first is refused for
  // having one.
  bool has_value = false;
};

LongOption Split(std::string_view word) {
  LongOption o;
  // Only the first "=" splits, so a value may hold more of them: "--drive=A:/x=y" gives the value
  // "A:/x=y".
  std::size_t eq = word.find('=');
  o.name = word.substr(0, eq);
  if (eq != std::string_view::npos) {
    o.value = word.substr(eq + 1);
    o.has_value = true;
  }
  return o;
}

}  // namespace

// The match is exact and in lower case. An empty text names no palette, which is how "--colors"
// without a value comes to be refused.
std::optional<Palette> PaletteFromText(std::string_view text) {
  if (text == "pc98") return Palette::kPc98;
  if (text == "terminal") return Palette::kTerminal;
  if (text == "light") return Palette::kLight;
  if (text == "dark") return Palette::kDark;
  return std::nullopt;
}

namespace {

// The options that are a word alone.
struct FlagOption {
  std::string_view name;
  bool HostOptions::*field;
};
// Names are compared whole, so the order of the rows does not matter. A new flag needs a bool
// field in HostOptions and a row here; TakeOption needs no change.
constexpr FlagOption kFlags[] = {
    {"--cat", &HostOptions::cat},
    {"--grep", &HostOptions::grep},
    {"--index", &HostOptions::index},
    {"--demo", &HostOptions::demo},
    {"--help", &HostOptions::help},
    {"--version", &HostOptions::version},
    {"--print-config", &HostOptions::print_config},
    {"--check-config", &HostOptions::check_config},
    {"--keys", &HostOptions::keys},
    {"--null", &HostOptions::null},
};

// One option of the command line, `word` as written; empty, or why it is refused.
std::string TakeOption(const LongOption& lo, const std::string& word, HostOptions& o) {
  for (const FlagOption& f : kFlags) {
    if (lo.name != f.name) continue;
    // An option that takes no value refuses one, so that a typing error is not taken silently.
    if (lo.has_value) return std::string(lo.name) + " takes no value: " + word;
    o.*f.field = true;
    return {};
  }
  if (lo.name == "--drive") {
    const std::string_view mount = lo.value;
    char letter = mount.empty() ? '\0' : mount[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // At least three bytes are needed: the letter, the colon and one byte of directory. "a:/srv"
    // gives drive A and "/srv", while "a:" is refused. Whether the directory exists is not looked
    // at here.
    if (!lo.has_value || mount.size() < 3 || letter < 'A' || letter > 'Z' || mount[1] != ':') {
      return "--drive takes L:DIR (a drive letter, a colon and a host directory): " + word;
    }
    o.drives.emplace_back(letter, std::string(mount.substr(2)));
  } else if (lo.name == "--init") {
    o.init = true;
    // "--init=A:\LOG" puts its value where the separate word of "--init A:\LOG" lands by itself,
    // so both forms leave the log directory in dos_args.
    if (lo.has_value) o.dos_args.emplace_back(lo.value);
  } else if (lo.name == "--colors" || lo.name == "--colours") {
    // When the option is repeated, the last scheme counts.
    o.colours = PaletteFromText(lo.value);
    if (!o.colours) {
      return std::string(lo.name) + " takes light, dark, pc98 or terminal: " + word;
    }
  } else if (lo.name == "--host-path") {
    if (!lo.has_value) return "--host-path takes a DOS path: --host-path=A:\\LOG";
    o.host_path = std::string(lo.value);
  } else {
    return "unknown option " + std::string(lo.name) + " (qiv98 --help lists the options)";
  }
  return {};
}

}  // namespace

StatusOr<HostOptions> ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  std::string error;  // the first option refused
  bool options_done = false;
  bool cat_options_done = false;
  for (const std::string& a : args) {
    const std::string_view v = a;
    // These three tests come before any look at the word itself, so what follows "--grep" or
    // "--index" is passed on untouched, even "--help" or "--". At most one of the three flags can
    // be set, because later words no longer reach TakeOption.
    if (o.cat) {
      // As cat: the first "--" ends the options, and a file may then be named "-e" or "--x".
      if (a == "--" && !cat_options_done) {
        cat_options_done = true;
      } else {
        o.cat_files.push_back(a);
      }
    } else if (o.grep) {
      o.grep_args.push_back(a);
    } else if (o.index) {
      // "-0" has a single dash, so it must be caught before the next test, which would take it for
      // a DOS-style argument. After "--" it is one.
      o.index_args.push_back(a);
    } else if (!options_done && v == "-0") {
      o.null = true;  // as find -print0 and xargs -0 take it
    } else if (options_done || !v.starts_with("--")) {
      o.dos_args.push_back(a);
    } else if (v == "--") {
      // Only the first "--" is dropped; a second one goes to dos_args through the branch above.
      options_done = true;
    } else {
      std::string why = TakeOption(Split(v), a, o);
      // Parsing goes on after a refusal, but a later one does not replace the first. An accepted
      // option gives an empty text, which leaves `error` empty.
      if (error.empty()) error = std::move(why);
    }
  }
  // Checked after the loop because "-0" may stand before or after "--host-path". An earlier
  // refusal takes precedence.
  if (error.empty() && o.null && !o.host_path) error = "-0 and --null go with --host-path";
  if (!error.empty()) return Status::Error(2, error);
  return o;
}

namespace {

// The extensions of every disk-image container read, wrapped under the option texts.
std::string ImageExtensionLines() {
  // kIndent is the column where the option texts of HostHelpText begin, so the two have to change
  // together.
  constexpr std::size_t kIndent = 21, kWidth = 78;
  std::string out, line(kIndent, ' ');
  for (const ContainerFormat& f : ContainerFormats()) {
    std::string_view exts(f.extensions);
    while (!exts.empty()) {
      // Expects names without a dot, parted by exactly one blank; a second blank in a row would
      // yield a lone ".".
      const std::size_t sp = exts.find(' ');
      const std::string word = "." + std::string(exts.substr(0, sp));
      // The 1 is the blank before the word. With three-letter extensions a line takes eleven words
      // and ends at column 75; a twelfth would need 80, so it opens the next line.
      if (line.size() + word.size() + 1 > kWidth) {
        out += line + "\n";
        line.assign(kIndent, ' ');
      }
      line += (line.size() > kIndent ? " " : "") + word;
      // The last name has no blank after it and needs its own case: npos + 1 wraps to 0, which
      // would remove nothing and loop forever.
      exts.remove_prefix(sp == std::string_view::npos ? exts.size() : sp + 1);
    }
  }
  return out + line + "\n";
}

}  // namespace

// The extension lines end with a line end of their own, so the literal after them starts on a
// fresh line.
std::string HostHelpText() {
  return "Usage: qiv98 [host options] [LOGDIR] [/cCFGFILE] [/rSEG:OFS]\n"
         "Browse and launch from the capture logs of a PC-98 BBS communication program.\n"
         "\n"
         "Host options:\n"
         "  --drive=L:DIR      mount host directory DIR as DOS drive L: (repeatable;\n"
         "                     also QIV98_DRIVE_L=DIR; ~/ is the home directory).\n"
         "                     DIR may also be a PC-98 disk image, read-only: its first\n"
         "                     FAT partition, or with IMAGE#N its Nth one (of floppy\n"
         "                     images joined in one file, the Nth disk). Images:\n" +
         ImageExtensionLines() +
         "                     C: is the current directory unless it is mounted.\n"
         "  --demo             browse the demo archive shipped with qiv98\n"
         "  --init [LOGDIR]    write a starter configuration to the program drive's\n"
         "                     directory (never overwrites one), and the drives of\n"
         "                     this run to its file drives, which every run reads\n"
         "  --check-config     list the configuration lines that are ignored or may be\n"
         "                     misread, with their line numbers (status 1 when any)\n"
         "  --print-config     show the configuration as a run reads it, then exit\n"
         "  --colors=SCHEME    light or dark: colours that read on a light or a dark\n"
         "                     background (else the terminal is asked which it has);\n"
         "                     pc98: the PC-98 black background; terminal: the\n"
         "                     terminal's own eight colours (also QIV98_COLORS=SCHEME)\n"
         "  --keys             show what each key sends (for writing key bindings)\n"
         "  --host-path=PATH   print the host path of a DOS path, then exit\n"
         "  -0, --null         end that path with a 0 byte, not a line end (for xargs -0)\n"
         "  --cat [--] FILE... write PC-98 (Shift-JIS) text files as UTF-8, as the\n"
         "                     screen shows them, e.g. for a pager: qiv98 --cat F | less\n"
         "  --grep [OPTIONS] PATTERN [DOSPATH...]\n"
         "                     search the capture files under the log directory (or\n"
         "                     DOSPATH) on Shift-JIS boundaries (qiv98 --grep --help)\n"
         "  --index [DOSPATH...]  make or update the search index of those capture files\n"
         "                     (in $XDG_CACHE_HOME/qiv98), which --grep -F then uses\n"
         "  --version          print the version\n"
         "  --help             this text\n"
         "  --                 the words after it are DOS-style arguments\n"
         "\n"
         "DOS-style arguments (as on the PC-98): qiv98 /? shows them.\n"
         "\n"
         "Configuration: the file named by /cFILE; else QIV98.CFG in the current\n"
         "directory, then in the program drive Z: ($QIV98_HOME, else\n"
         "$XDG_CONFIG_HOME/qiv98, else ~/.config/qiv98), then QIV.CFG in the same two\n"
         "places. qiv98 --init writes a starter one to the program drive.\n"
         "\n"
         "Environment: QIV98_DRIVE_A..QIV98_DRIVE_Z, QIV98_HOME, XDG_CONFIG_HOME,\n"
         "QIV98_COLORS (light, dark, pc98, terminal), QIV98_AMBIGUOUS (wide, narrow;\n"
         "else the terminal is asked), QIV98_LAST_DIR_FILE,\n"
         "QIV98_PARENT_MEMORY, COMSPEC, SHELL, ESCDELAY, TERM.\n"
         "\n"
         "Terminal: 80 columns and 25 rows; 80x24 also works when the configuration\n"
         "shows the function-key line (OH 1), which is then left out. The terminal must\n"
         "address the cursor (TERM=dumb is refused).\n"
         "\n"
         "Manual: man qiv98 (options, drives, keys) and man 5 qiv98.cfg (the\n"
         "configuration file); the example configuration is in\n"
         "share/doc/qiv98/examples/qiv98.cfg under the installation prefix.\n";
}

}  // namespace qiv
