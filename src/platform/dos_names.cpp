/*
 * Brings names, search patterns and paths into DOS 8.3 form, packs file times and reads text
 * lines. The text scans step by SjisCharLength, because a trail byte can have the value of "\" or
 * of a lower-case letter. ExpandDosPath cuts and upper-cases a path component by component, and
 * PathDrive and PathComponents take such a full path apart again. DosPattern and NameFields fill
 * the same blank-padded 8+3 layout, so matching is a byte-by-byte comparison. The splitting
 * functions return views into the caller's text, which must outlive them. DosLineReader carries
 * its buffer and its end or fault state from call to call.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "textutil/sjis.h"

namespace qiv {

namespace {

// The single bytes that may stand in an 8.3 name: none below 21h, none of the forbidden ones,
// and no lead byte (which stands only as the first byte of a whole double-byte character).
constexpr std::array<bool, 256> kNameBytes = [] {
  // Starts all false, so the control bytes and the blank stay refused without being listed. The
  // dot is not in the forbidden list and therefore counts as allowed; callers for which it is
  // special must test for it themselves.
  std::array<bool, 256> t{};
  constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|";
  for (int b = 0x21; b < 0x100; ++b) {
    auto c = static_cast<std::uint8_t>(b);
    t[c] = !IsSjisLeadByte(c) && kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
  }
  return t;
}();

bool IsNameByte(std::uint8_t b) {
  return kNameBytes[b];
}

// Whether the character of length len at s[i] may stand in a name (a dot aside).
bool IsNameChar(std::string_view s, std::size_t i, std::size_t len) {
  // A lead byte left without its trail byte has length 1 and is then refused by the table.
  return len == 2 || IsNameByte(ByteAt(s, i));
}

// Appends whole characters of s to out while out stays within `limit` bytes.
void AppendCut(std::string& out, std::string_view s, std::size_t limit) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = SjisCharLength(s, i);
    // Stops instead of skipping ahead: with 7 bytes in out and a limit of 8, a double-byte
    // character ends the copy at 7, even if a single byte follows it.
    if (out.size() + len > limit) break;
    out.append(s.substr(i, len));
    i += len;
  }
}

// The position of the first "." of s outside double-byte characters, or npos.
std::size_t FirstDot(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += SjisCharLength(s, i)) {
    if (s[i] == '.') return i;
  }
  return std::string_view::npos;
}

// A component cut to 8 and 3 bytes as DOS does: LONGFILENAME.TEXT names LONGFILE.TEX.
std::string Cut83(std::string_view comp) {
  std::size_t dot = FirstDot(comp);
  std::string out;
  AppendCut(out, comp.substr(0, dot), 8);
  if (dot == std::string_view::npos) return out;
  std::string_view rest = comp.substr(dot + 1);
  std::string ext;
  // The extension ends at the second dot, so A.B.C becomes A.B. An empty extension drops its dot
  // too: "NAME." becomes "NAME".
  AppendCut(ext, rest.substr(0, FirstDot(rest)), 3);
  if (out.empty()) return std::string();  // nothing before the dot: no name at all
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return out;
}

// Fills a blank-padded field from a pattern part; "*" makes the rest of the field "?".
void FillField(char* field, std::size_t width, std::string_view part) {
  std::fill(field, field + width, ' ');
  std::size_t k = 0;
  for (std::size_t i = 0; i < part.size() && k < width;) {
    std::size_t len = SjisCharLength(part, i);
    if (len == 1 && part[i] == '*') {
      std::fill(field + k, field + width, '?');
      return;
    }
    // A double-byte character with only one byte of room is left out whole, and the field keeps
    // its blank there.
    if (k + len > width) return;
    for (std::size_t j = 0; j < len; ++j) field[k++] = part[i + j];
    i += len;
  }
}

std::string_view TrimRightBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// The parts are views into s. Leading, trailing and doubled separators give empty parts, which
// callers have to skip: "\A\" gives "", "A" and "".
std::vector<std::string_view> SplitBackslash(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = SjisCharLength(s, i);
    if (len == 1 && s[i] == '\\') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    i += len;
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::string DosUpper(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size();) {
    std::size_t len = SjisCharLength(out, i);
    // The length test matters because 61h to 7Ah are also valid trail bytes; changing one would
    // turn the character into another.
    if (len == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 0x20);
    i += len;
  }
  return out;
}

bool IsValidDosName(std::string_view name) {
  std::size_t base = 0;
  std::size_t ext = 0;
  bool dot = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = SjisCharLength(name, i);
    if (len == 1 && name[i] == '.') {
      if (dot) return false;
      dot = true;
    } else if (!IsNameChar(name, i, len)) {
      return false;
    } else {
      (dot ? ext : base) += len;
    }
    i += len;
  }
  // Lengths are in bytes, so a double-byte character counts as two. A dot must have something on
  // both sides, which also refuses ".", ".." and "NAME.".
  return base >= 1 && base <= 8 && (!dot || (ext >= 1 && ext <= 3));
}

// For example, "My Long File.text" with n = 1: the base loses its blanks and is cut to the 6 bytes
// that "~1" leaves, the extension is cut to 3, giving MYLONG~1.TEX. Nothing here checks whether
// the alias is already taken; the caller picks n.
std::string DosAlias(std::string_view name, int n) {
  std::string upper = DosUpper(name);
  std::string_view u = upper;
  std::size_t last_dot = std::string_view::npos;
  for (std::size_t i = 0; i < u.size(); i += SjisCharLength(u, i)) {
    if (u[i] == '.') last_dot = i;
  }
  // A dot in front (a name that is all extension) leaves the name its base.
  if (last_dot == 0) last_dot = std::string_view::npos;
  // With no last dot the whole name is the base, and the loop below drops any dots in it:
  // ".profile" with n = 1 gives PROFIL~1.
  std::string_view base_src = u.substr(0, last_dot);
  std::string_view ext_src =
      last_dot == std::string_view::npos ? std::string_view() : u.substr(last_dot + 1);

  std::string suffix(1, '~');
  suffix += std::to_string(n);
  // The number takes its room from the base: "~1" leaves 6 bytes, "~12" leaves 5.
  std::size_t room = suffix.size() < 8 ? 8 - suffix.size() : 0;
  std::string out;
  for (std::size_t i = 0; i < base_src.size();) {
    std::size_t len = SjisCharLength(base_src, i);
    if (IsNameChar(base_src, i, len) && base_src[i] != '.') {
      if (out.size() + len > room) break;
      out.append(base_src.substr(i, len));
    }
    i += len;
  }
  out += suffix;
  std::string ext;
  for (std::size_t i = 0; i < ext_src.size();) {
    std::size_t len = SjisCharLength(ext_src, i);
    if (IsNameChar(ext_src, i, len) && ext_src[i] != '.') {
      if (ext.size() + len > 3) break;
      ext.append(ext_src.substr(i, len));
    }
    i += len;
  }
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return out;
}

DosFields NameFields(std::string_view name) {
  DosFields f;
  std::fill(std::begin(f.name), std::end(f.name), ' ');
  std::fill(std::begin(f.ext), std::end(f.ext), ' ');
  // Handled before the split, which would take the leading dot as the start of an extension and
  // leave the name field blank.
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), f.name);
    return f;
  }
  std::size_t dot = FirstDot(name);
  std::string_view base = name.substr(0, dot);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), f.name);
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), f.ext);
  }
  return f;
}

DosPattern::DosPattern(std::string_view pattern) {
  // The member defaults stand here: the pattern matches nothing, and its exact name is the empty
  // string.
  if (pattern.empty()) return;
  if (pattern == ".") {
    kind_ = Kind::kDot;
    exact_ = std::string();
    return;
  }
  if (pattern == "..") {
    kind_ = Kind::kDotDot;
    exact_ = std::string();
    return;
  }
  kind_ = Kind::kFields;
  // No value means that wildcards are present and names must be compared one by one; it is set
  // again below when there are none.
  exact_.reset();
  std::string upper = DosUpper(pattern);
  std::string_view u = upper;
  std::size_t dot = FirstDot(u);
  FillField(fields_.name, 8, u.substr(0, dot));
  // Without a dot the extension field stays blank, so "*" matches only names without an extension,
  // while "*.*" also matches those that have one.
  FillField(fields_.ext, 3, dot == std::string_view::npos ? std::string_view() : u.substr(dot + 1));
  std::string_view name(fields_.name, 8);
  std::string_view ext(fields_.ext, 3);
  // FillField has already turned "*" into "?", so looking for "?" covers both wildcards.
  if (name.find('?') == std::string_view::npos && ext.find('?') == std::string_view::npos) {
    std::string exact(TrimRightBlanks(name));
    if (!TrimRightBlanks(ext).empty()) exact.append(".").append(TrimRightBlanks(ext));
    // A name with nothing before its dot, or with a blank inside, is no DOS name.
    if (exact.empty() || exact[0] == '.' || exact.find(' ') != std::string::npos) exact.clear();
    exact_ = std::move(exact);
  }
}

bool DosPattern::Matches(std::string_view dos_name) const {
  switch (kind_) {
    case Kind::kNothing:
      return false;
    case Kind::kDot:
      return dos_name == ".";
    case Kind::kDotDot:
      return dos_name == "..";
    case Kind::kFields:
      break;
  }
  DosFields f = NameFields(dos_name);
  for (std::size_t i = 0; i < 8; ++i) {
    // A "?" also accepts the blank padding, so "AB?.TXT" matches AB.TXT.
    if (fields_.name[i] != '?' && fields_.name[i] != f.name[i]) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (fields_.ext[i] != '?' && fields_.ext[i] != f.ext[i]) return false;
  }
  return true;
}

// For example, "..\text\readme.text" on drive C with current directory WORK\DATA: the components
// start as WORK and DATA, ".." removes DATA, and the result is C:\WORK\TEXT\README.TEX.
Str255 ExpandDosPath(std::string_view path, char current_drive,
                     const std::function<std::string(char)>& current_dir) {
  std::string p(path);
  for (std::size_t i = 0; i < p.size();) {
    std::size_t len = SjisCharLength(p, i);
    if (len == 1 && p[i] == '/') p[i] = '\\';
    i += len;
  }
  std::string_view rest = p;
  char drive = current_drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    char c = rest[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      drive = static_cast<char>(c & ~0x20);
      rest.remove_prefix(2);
    }
  }
  std::vector<std::string> comps;
  auto add = [&comps](std::string_view part) {
    for (std::string_view c : SplitBackslash(part)) {
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        // A ".." at the root is ignored, not treated as an error.
        if (!comps.empty()) comps.pop_back();
        continue;
      }
      // Only length and case are changed, so wildcards pass through. A component with nothing
      // before its dot comes back empty and is dropped.
      std::string cut = DosUpper(Cut83(c));
      if (!cut.empty()) comps.push_back(std::move(cut));
    }
  };
  // Asks for the directory of the drive named in the path, not of the current one: "D:FILE" starts
  // from D's directory.
  if (rest.empty() || rest[0] != '\\') add(current_dir(drive));
  add(rest);
  Str255 out;
  out += drive;
  out += ":\\";
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) out += '\\';
    out += comps[i];
  }
  return out;
}

std::string DosComponent(std::string_view comp) {
  return DosUpper(Cut83(comp));
}

SearchPath SplitSearchPath(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t len = SjisCharLength(path, i);
    // The separator stays with the directory: "A:\DOC\*.TXT" splits into "A:\DOC\" and "*.TXT",
    // and "A:*.TXT" into "A:" and "*.TXT".
    if (len == 1 && (path[i] == '\\' || path[i] == '/' || path[i] == ':')) cut = i + 1;
    i += len;
  }
  return {path.substr(0, cut), path.substr(cut)};
}

char PathDrive(std::string_view full_path) {
  if (full_path.size() < 2 || full_path[1] != ':') return 0;
  char c = full_path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

std::vector<std::string_view> PathComponents(std::string_view full_path) {
  std::vector<std::string_view> out;
  // The first three bytes are taken to be "A:\" without a check, so pass only paths in full form.
  if (full_path.size() <= 3) return out;
  for (std::string_view c : SplitBackslash(full_path.substr(3))) {
    if (!c.empty()) out.push_back(c);
  }
  return out;
}

std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  second = std::min(second, 59);
  // For example, 1995-06-15 12:30:45 gives date 1ECFh and time 63D6h, packed as 1ECF63D6h. Seconds
  // are halved, so odd ones round down. With the date in the high half, later times compare as
  // greater numbers.
  auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

DosLineReader::DosLineReader(Fill fill, std::size_t buffer_size)
    : fill_(std::move(fill)),
      buf_(new char[std::max<std::size_t>(buffer_size, 16)]),
      size_(std::max<std::size_t>(buffer_size, 16)) {}

int DosLineReader::Peek() {
  if (pos_ < len_) return static_cast<std::uint8_t>(buf_[pos_]);
  // Tested only once the buffer is used up, so bytes already read are still delivered. Both states
  // last: fill_ is not called again after a fault or the end.
  if (failed_) return -2;
  if (ended_) return -1;
  long n = fill_(buf_.get(), size_);
  if (n < 0) {
    failed_ = true;
    return -2;
  }
  if (n == 0) {
    ended_ = true;
    return -1;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  return static_cast<std::uint8_t>(buf_[0]);
}

int DosLineReader::Get() {
  int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

TextFile::Read DosLineReader::Next(std::string& line, std::size_t keep) {
  line.clear();
  bool any = false;  // a byte of this line, or its end, was read
  for (;;) {
    int c = Get();
    if (c == -2) return TextFile::Read::kError;
    if (c == -1 || c == 0x1A) {
      if (c == 0x1A) {
        ended_ = true;
        // Discards the buffered bytes after the 1Ah; otherwise Peek would go on returning them
        // before it looks at ended_.
        pos_ = len_;
      }
      // A last line without a line end still counts as a line, but a file ending in CR LF gives no
      // extra empty one.
      return any ? TextFile::Read::kLine : TextFile::Read::kEnd;
    }
    if (c == '\r') {
      // Peek refills the buffer if needed, so a CR LF pair split between two fills is still one
      // line end. A fault met here is reported by the next call.
      if (Peek() == '\n') Get();
      return TextFile::Read::kLine;
    }
    if (c == '\n') return TextFile::Read::kLine;
    any = true;
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
}

}  // namespace qiv
