#include "search/grep_options.h"

#include <charconv>
#include <string_view>

namespace qiv {

namespace {

bool ParseCount(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseInt(std::string_view text, int& out) {
  std::uint64_t v = 0;
  if (!ParseCount(text, v) || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

GrepOptions ParseGrepOptions(const std::vector<std::string>& args) {
  GrepOptions o;
  bool have_pattern = false;
  bool options_done = false;
  std::size_t i = 0;
  // The value of an option: the rest of its word, or the next word.
  auto value = [&](std::string_view word, std::size_t at, std::string& out) {
    if (at < word.size()) {
      out = std::string(word.substr(at));
      return true;
    }
    if (i + 1 >= args.size()) return false;
    out = args[++i];
    return true;
  };
  auto fail = [&o](std::string msg) {
    if (o.error.empty()) o.error = std::move(msg);
  };
  for (; i < args.size() && o.error.empty(); ++i) {
    const std::string& a = args[i];
    std::string_view w(a);
    if (options_done || w.size() < 2 || w[0] != '-') {
      if (!have_pattern) {
        o.pattern = a;
        have_pattern = true;
      } else {
        o.paths.push_back(a);
      }
      continue;
    }
    if (w == "--") {
      options_done = true;
      continue;
    }
    if (w.starts_with("--")) {
      std::string_view name = w.substr(2);
      std::string_view arg;
      bool has_arg = false;
      if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
        arg = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_arg = true;
      }
      auto needs_arg = [&](std::string& out) {
        if (has_arg) {
          out = std::string(arg);
          return true;
        }
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
      };
      std::string v;
      if (name == "fixed-strings") {
        o.fixed = true;
      } else if (name == "ignore-case") {
        o.ignore_case = true;
      } else if (name == "word-regexp") {
        o.word = true;
      } else if (name == "files-with-matches") {
        o.files_with_matches = true;
      } else if (name == "count") {
        o.count = true;
      } else if (name == "line-number") {
        o.line_number = true;
      } else if (name == "no-line-number") {
        o.line_number = false;
      } else if (name == "quiet" || name == "silent") {
        o.quiet = true;
      } else if (name == "null") {
        o.null_after_name = true;
      } else if (name == "titles") {
        o.titles = true;
      } else if (name == "json") {
        o.json = true;
      } else if (name == "no-index") {
        o.no_index = true;
      } else if (name == "help") {
        o.help = true;
      } else if (name == "color" || name == "colour") {
        if (!has_arg || arg == "auto") {
          o.colour = ColourWhen::kAuto;
        } else if (arg == "always") {
          o.colour = ColourWhen::kAlways;
        } else if (arg == "never") {
          o.colour = ColourWhen::kNever;
        } else {
          fail("--color takes auto, always or never");
        }
      } else if (name == "regexp") {
        if (!needs_arg(v)) fail("--regexp needs a pattern");
        o.pattern = v;
        have_pattern = true;
      } else if (name == "max-count" || name == "context" || name == "before-context" ||
                 name == "after-context" || name == "jobs") {
        if (!needs_arg(v)) {
          fail("--" + std::string(name) + " needs a number");
          continue;
        }
        std::uint64_t n = 0;
        int k = 0;
        if (name == "max-count") {
          if (!ParseCount(v, n)) fail("--max-count needs a number");
          o.max_count = n;
        } else if (!ParseInt(v, k)) {
          fail("--" + std::string(name) + " needs a number");
        } else if (name == "context") {
          o.context_before = o.context_after = k;
        } else if (name == "before-context") {
          o.context_before = k;
        } else if (name == "after-context") {
          o.context_after = k;
        } else {
          o.jobs = k;
        }
      } else {
        fail("unknown option --" + std::string(name) + " for --grep");
      }
      continue;
    }
    // A cluster of short options: -inw, -C3, -m 5.
    for (std::size_t j = 1; j < w.size() && o.error.empty(); ++j) {
      std::string v;
      std::uint64_t n = 0;
      int k = 0;
      switch (w[j]) {
        case 'F':
          o.fixed = true;
          break;
        case 'i':
          o.ignore_case = true;
          break;
        case 'w':
          o.word = true;
          break;
        case 'l':
          o.files_with_matches = true;
          break;
        case 'c':
          o.count = true;
          break;
        case 'n':
          o.line_number = true;
          break;
        case 'N':
          o.line_number = false;
          break;
        case 'q':
          o.quiet = true;
          break;
        case '0':
        case 'Z':
          o.null_after_name = true;
          break;
        case 'h':
          o.help = true;
          break;
        case 'e':
          if (!value(w, j + 1, v)) fail("-e needs a pattern");
          o.pattern = v;
          have_pattern = true;
          j = w.size();
          break;
        case 'm':
          if (!value(w, j + 1, v) || !ParseCount(v, n)) fail("-m needs a number");
          o.max_count = n;
          j = w.size();
          break;
        case 'A':
        case 'B':
        case 'C':
        case 'j': {
          const char opt = w[j];
          if (!value(w, j + 1, v) || !ParseInt(v, k)) {
            fail(std::string("-") + opt + " needs a number");
            break;
          }
          if (opt == 'A' || opt == 'C') o.context_after = k;
          if (opt == 'B' || opt == 'C') o.context_before = k;
          if (opt == 'j') o.jobs = k;
          j = w.size();
          break;
        }
        default:
          fail(std::string("unknown option -") + w[j] + " for --grep");
          break;
      }
    }
  }
  if (o.error.empty() && !have_pattern && !o.help) o.error = "--grep needs a pattern";
  return o;
}

IndexOptions ParseIndexOptions(const std::vector<std::string>& args) {
  IndexOptions o;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      o.paths.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "-j" || a.starts_with("-j") || a.starts_with("--jobs")) {
      std::string v = a == "-j" || a == "--jobs" ? (i + 1 < args.size() ? args[++i] : "")
                      : a.starts_with("--jobs=") ? a.substr(7)
                                                 : a.substr(2);
      if (!ParseInt(v, o.jobs)) o.error = "-j needs a number";
    } else {
      o.error = "unknown option " + a + " for --index";
    }
  }
  return o;
}

std::string GrepHelpText() {
  return "Usage: qiv98 [--drive=L:DIR]... --grep [OPTIONS] PATTERN [DOSPATH...]\n"
         "Searches the capture files under the log directory (or under each DOSPATH) on every\n"
         "drive kind, on Shift-JIS character boundaries, in the text as qiv98 --cat shows it.\n"
         "Hits read DOSPATH:LINE:TEXT in UTF-8. PATTERN is a Perl-style regular expression.\n"
         "\n"
         "  -F, --fixed-strings    PATTERN is a fixed string\n"
         "  -i, --ignore-case      letters match either case (ASCII and full-width)\n"
         "  -w, --word-regexp      only whole words match\n"
         "  -e PATTERN             the pattern (one that begins with -)\n"
         "  -l, --files-with-matches  only the names of the files with a hit\n"
         "  -c, --count            the number of matching lines of each file\n"
         "  -n, -N                 line numbers on (the default) or off\n"
         "  -A N, -B N, -C N       N lines of context after, before, around each hit\n"
         "  -m N, --max-count=N    at most N matching lines per file\n"
         "  -q, --quiet            nothing shown; the exit status tells\n"
         "  -0, --null             a NUL byte after each file name\n"
         "  --color=WHEN           auto (a terminal), always or never\n"
         "  --titles               each file's host directory and conference or library title\n"
         "  --json                 one JSON object per line shown\n"
         "  --no-index             always scan the files, even where an index is fresh\n"
         "                         (qiv98 --index [DOSPATH...] makes the index; -F without\n"
         "                         context then reads only the blocks that may match)\n"
         "  -j N                   N threads (default: one per core)\n"
         "\n"
         "Exit status: 0 a line matched, 1 none did, 2 an error (a file that could not be read\n"
         "is named on standard error and the search goes on).\n";
}

}  // namespace qiv
