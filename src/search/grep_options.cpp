/*
 * Turns the words after --grep or --index into option structs, reporting a bad word through their
 * `error` field instead of printing or exiting. For --grep, GrepArgs walks the words with one
 * shared index, i_: Word sorts each into pattern, path, long option or short cluster, and the
 * option handlers look names up in two constant tables. A handler that needs a value may move i_
 * on, so the main loop does not see that word again. --index has few options and is read by a
 * plain loop that shares only the number parsing.
 */
#include "search/grep_options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace qiv {

namespace {

// Succeeds only when the whole text is decimal digits that fit 64 bits. from_chars takes no sign
// or leading space for an unsigned type, so "-5" and " 5" fail.
bool ParseCount(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing characters: "12k" parses as 12 but stops at the k. A number too
  // large is caught by `ec`.
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseInt(std::string_view text, int& out) {
  std::uint64_t v = 0;
  // The upper bound keeps the cast to int below in range; 1000000 passes, 1000001 does not. `out`
  // is left as it was on failure.
  if (!ParseCount(text, v) || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// The options that only switch something on or off: the letter (0: none) and the long name
// ("": none) that set `field` to `value`.
struct SwitchOption {
  char letter;
  std::string_view name;
  // A pointer to member, so that one line of code, o_.*(s->field) = s->value, serves every entry
  // of the table.
  bool GrepOptions::*field;
  bool value;
};
// Entries may share a field, and the last one given wins: -nN leaves line numbers off, -Nn leaves
// them on.
constexpr SwitchOption kSwitches[] = {
    {'F', "fixed-strings", &GrepOptions::fixed, true},
    {'i', "ignore-case", &GrepOptions::ignore_case, true},
    {'w', "word-regexp", &GrepOptions::word, true},
    {'l', "files-with-matches", &GrepOptions::files_with_matches, true},
    {'c', "count", &GrepOptions::count, true},
    {'n', "line-number", &GrepOptions::line_number, true},
    {'N', "no-line-number", &GrepOptions::line_number, false},
    {'q', "quiet", &GrepOptions::quiet, true},
    {0, "silent", &GrepOptions::quiet, true},
    {'0', "null", &GrepOptions::null_after_name, true},
    {'Z', "", &GrepOptions::null_after_name, true},
    {0, "titles", &GrepOptions::titles, true},
    {0, "json", &GrepOptions::json, true},
    {0, "no-index", &GrepOptions::no_index, true},
    {'h', "help", &GrepOptions::help, true},
};

// The options that take a number.
enum class Number { kMaxCount, kContext, kBefore, kAfter, kJobs };
// Holds a tag where SwitchOption holds a member pointer, because -C writes two fields and the
// count is of another type than the rest; SetNumber maps the tag to its fields.
struct NumberOption {
  char letter;
  std::string_view name;
  Number number;
};
constexpr NumberOption kNumbers[] = {
    {'m', "max-count", Number::kMaxCount},
    {'C', "context", Number::kContext},
    {'B', "before-context", Number::kBefore},
    {'A', "after-context", Number::kAfter},
    {'j', "jobs", Number::kJobs},
};

// Serves both tables, with the size deduced from the array. The pointer returned is into the table
// itself, or null when no entry has the letter.
template <typename Option, std::size_t N>
const Option* ByLetter(const Option (&table)[N], char letter) {
  for (const Option& opt : table) {
    if (opt.letter != 0 && opt.letter == letter) return &opt;
  }
  return nullptr;
}

template <typename Option, std::size_t N>
const Option* ByName(const Option (&table)[N], std::string_view name) {
  for (const Option& opt : table) {
    // The test for an empty name matters for a word such as "--=5", whose name is empty: without
    // it the -Z entry would match.
    if (!opt.name.empty() && opt.name == name) return &opt;
  }
  return nullptr;
}

// The words after --grep, read one by one; the first error stops the reading.
class GrepArgs {
 public:
  explicit GrepArgs(const std::vector<std::string>& args) : args_(args) {}

  // To be called once, since the result is moved out of o_. An error already found is kept over
  // the missing pattern, and --help needs no pattern.
  GrepOptions Read() {
    for (; i_ < args_.size() && o_.error.empty(); ++i_) Word(args_[i_]);
    if (o_.error.empty() && !have_pattern_ && !o_.help) o_.error = "--grep needs a pattern";
    return std::move(o_);
  }

 private:
  void Word(const std::string& a) {
    std::string_view w(a);
    // A lone "-" and an empty word are too short to be options, so they count as pattern or path.
    // After "--" even words that begin with a dash do.
    if (options_done_ || w.size() < 2 || w[0] != '-') {
      if (!have_pattern_) {
        SetPattern(a);
      } else {
        o_.paths.push_back(a);
      }
    } else if (w == "--") {
      options_done_ = true;
    } else if (w.starts_with("--")) {
      LongOption(w.substr(2));
    } else {
      ShortOptions(w);
    }
  }

  // --name, --name=value or --name value.
  void LongOption(std::string_view name) {
    // Absent and empty differ: "--max-count=" has an empty value, which fails as a number, while
    // "--max-count" takes the next word.
    std::optional<std::string_view> arg;
    // Split at the first "=", so --regexp=a=b gives the pattern "a=b".
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      arg = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // The option's value: after its "=", or the next word.
    auto value = [&](std::string& out) {
      if (arg) {
        out = std::string(*arg);
        return true;
      }
      return NextWord(out);
    };
    std::string v;
    if (const SwitchOption* s = ByName(kSwitches, name)) {
      o_.*(s->field) = s->value;
    } else if (name == "color" || name == "colour") {
      Colour(arg);
    } else if (name == "regexp") {
      if (!value(v)) Fail("--regexp needs a pattern");
      // Also reached after a failure, with an empty pattern; the error set just before stops the
      // reading.
      SetPattern(v);
    } else if (const NumberOption* n = ByName(kNumbers, name)) {
      const std::string what = "--" + std::string(name) + " needs a number";
      if (!value(v)) {
        Fail(what);
      } else if (!SetNumber(n->number, v)) {
        Fail(what);
      }
    } else {
      Fail("unknown option --" + std::string(name) + " for --grep");
    }
  }

  // The value comes only after "=". In "--color always" the second word is not consumed and is
  // read as a pattern or path.
  void Colour(std::optional<std::string_view> arg) {
    if (!arg || *arg == "auto") {
      o_.colour = ColourWhen::kAuto;
    } else if (*arg == "always") {
      o_.colour = ColourWhen::kAlways;
    } else if (*arg == "never") {
      o_.colour = ColourWhen::kNever;
    } else {
      Fail("--color takes auto, always or never");
    }
  }

  // A cluster of short options: -inw, -C3, -m 5. An option with a value takes the rest of
  // the word, or the next word.
  void ShortOptions(std::string_view w) {
    for (std::size_t j = 1; j < w.size() && o_.error.empty(); ++j) {
      const char letter = w[j];
      if (const SwitchOption* s = ByLetter(kSwitches, letter)) {
        o_.*(s->field) = s->value;
        continue;
      }
      const NumberOption* n = ByLetter(kNumbers, letter);
      // 'e' is in neither table because its value is text. Past this check a null `n` therefore
      // means -e, which the branches below rely on.
      if (letter != 'e' && n == nullptr) {
        Fail(std::string("unknown option -") + letter + " for --grep");
        return;
      }
      std::string v;
      // In -im5, i is switched on first, then m takes "5" as the rest; in -im 5 the rest is empty
      // and the next word is taken.
      const bool has_value = RestOrNextWord(w.substr(j + 1), v);
      if (n == nullptr) {
        if (!has_value) Fail("-e needs a pattern");
        SetPattern(v);
      } else if (!has_value || !SetNumber(n->number, v)) {
        Fail(std::string("-") + letter + " needs a number");
      }
      return;  // the value, or an error, ends the cluster
    }
  }

  // false when `text` is no number of the option's range.
  bool SetNumber(Number number, std::string_view text) {
    // Handled apart from the others because it has the full 64-bit range, not the limit of
    // ParseInt. A count of 0 is stored as a value, distinct from no count given.
    if (number == Number::kMaxCount) {
      std::uint64_t n = 0;
      const bool ok = ParseCount(text, n);
      o_.max_count = n;
      return ok;
    }
    int k = 0;
    if (!ParseInt(text, k)) return false;
    switch (number) {
      case Number::kContext:
        // Sets both sides, so order counts: -C3 -A1 gives 3 lines before and 1 after, -A1 -C3
        // gives 3 and 3.
        o_.context_before = o_.context_after = k;
        break;
      case Number::kBefore:
        o_.context_before = k;
        break;
      case Number::kAfter:
        o_.context_after = k;
        break;
      case Number::kJobs:
        o_.jobs = k;
        break;
      case Number::kMaxCount:
        break;  // a count, read above
    }
    return true;
  }

  // The value of a short option: the rest of its word, or the next word.
  bool RestOrNextWord(std::string_view rest, std::string& out) {
    if (!rest.empty()) {
      out = std::string(rest);
      return true;
    }
    return NextWord(out);
  }

  // Takes the word whatever it looks like, so "-e -x" makes "-x" the pattern. i_ is left on the
  // word taken, and the loop in Read then steps past it.
  bool NextWord(std::string& out) {
    if (i_ + 1 >= args_.size()) return false;
    out = args_[++i_];
    return true;
  }

  void SetPattern(std::string pattern) {
    o_.pattern = std::move(pattern);
    have_pattern_ = true;
  }

  void Fail(std::string msg) {
    // The first message stays; later failures do not replace it.
    if (o_.error.empty()) o_.error = std::move(msg);
  }

  const std::vector<std::string>& args_;
  std::size_t i_ = 0;
  GrepOptions o_;
  bool have_pattern_ = false;
  bool options_done_ = false;
};

}  // namespace

GrepOptions ParseGrepOptions(const std::vector<std::string>& args) {
  return GrepArgs(args).Read();
}

// Short options are not clustered here: "-hj" is an unknown option. As with --grep, the first
// error ends the loop.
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
      // Accepts -j 4, -j4, --jobs 4 and --jobs=4. With no word left the value is empty, which
      // ParseInt refuses; so is "--jobs4", whose remainder "jobs4" is no number.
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

// Written out by hand, not made from kSwitches and kNumbers, so a change to those tables has to be
// repeated here.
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
