// The MS-DOS rules for names, search patterns, paths and text lines, shared by the host stand-in
// and the in-memory drives so that both behave alike.
//
// Names and paths are Shift-JIS bytes. A double-byte character (a lead byte 81h-9Fh or E0h-FCh
// followed by a trail byte 40h-7Eh or 80h-FCh) is one unit throughout: it is never split, its
// trail byte is never upper-cased and never taken for a "\" or a forbidden byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "textutil/counted_str.h"

namespace qiv {

// "a".."z" upper-cased, double-byte characters untouched.
std::string DosUpper(std::string_view s);

// Whether a name is a valid 8.3 name: 1-8 bytes, optionally "." and 1-3 bytes, no byte below
// 20h, no blank, none of "*+,/:;<=>?[\]|, and no lead byte without a byte after it.
bool IsValidDosName(std::string_view name);

// The alias BASE~N.EXT of a name that cannot be its own DOS name: BASE is the upper-cased name
// with invalid bytes and dots dropped, cut so that BASE~N fits 8 bytes; EXT the first 3 valid
// bytes after the last dot.
std::string DosAlias(std::string_view name, int n);

// A name or a pattern split into the 8-byte name and 3-byte extension fields, blank-padded.
struct DosFields {
  char name[8];
  char ext[3];
};
// Splits a name found in a directory ("." and ".." fill the name field).
DosFields NameFields(std::string_view name);

// A search pattern (the last component of a find-first path), ready to match names.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  // Whether a DOS name (as stored, upper case) matches.
  bool Matches(std::string_view dos_name) const;
  // For a pattern without "*" and "?": the one name it can match (empty when none can), so that
  // a lookup need not look at every name.
  std::optional<std::string> ExactName() const { return exact_; }

 private:
  enum class Kind { kFields, kDot, kDotDot, kNothing };
  Kind kind_ = Kind::kNothing;
  DosFields fields_{};
  std::optional<std::string> exact_ = std::string();
};

// The DOS name order: unsigned bytes of the names.
inline bool DosNameLess(std::string_view a, std::string_view b) {
  return a < b;
}

// Full-path expansion (truename). `current_drive` is the letter of the current drive;
// `current_dir(letter)` gives a drive's current directory (without drive and leading "\"), empty
// for the root or a drive without one.
Str255 ExpandDosPath(std::string_view path, char current_drive,
                     const std::function<std::string(char)>& current_dir);

// One path component as full-path expansion leaves it: cut to 8 and 3 bytes, upper-cased (empty
// when nothing of it remains).
std::string DosComponent(std::string_view comp);

// A find-first path split into its directory (as given, may be empty or "A:") and its last
// component, the pattern.
struct SearchPath {
  std::string_view dir;
  std::string_view pattern;
};
SearchPath SplitSearchPath(std::string_view path);

// A path split at "\" outside double-byte characters (an empty text gives one empty part).
std::vector<std::string_view> SplitBackslash(std::string_view s);

// The drive letter (upper case) of a full path "A:\...", or 0.
char PathDrive(std::string_view full_path);
// The components of a full path after "A:\" (empty for a root).
std::vector<std::string_view> PathComponents(std::string_view full_path);

// Packs a broken-down local time the DOS way, clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

// Reads the lines of a DOS text file from a byte stream: CR LF, a lone CR and a lone LF end a
// line; the file ends at its physical end or at its first 1Ah byte; of a line only the first
// `keep` bytes are kept, the rest is skipped.
class DosLineReader {
 public:
  // Fills buf with up to n bytes: the number read, 0 at the end, negative on a read fault.
  using Fill = std::function<long(char* buf, std::size_t n)>;
  DosLineReader(Fill fill, std::size_t buffer_size);

  // The next line's kept bytes into `line`.
  TextFile::Read Next(std::string& line, std::size_t keep);

 private:
  // The next byte, or -1 at the end, -2 on a fault.
  int Get();
  int Peek();

  Fill fill_;
  // Not cleared: only the pages the file's bytes go into are touched.
  std::unique_ptr<char[]> buf_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;  // physical end or 1Ah reached
  bool failed_ = false;
};

}  // namespace qiv
