// Text utilities: the small operations every other subsystem calls on counted Shift-JIS texts.
#include "textutil/textutil.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv {

namespace {

constexpr std::size_t kMaxText = 255;

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `s` as a whole number: an optional sign, then decimal digits or "$" and hex digits,
// accumulated in 32 bits. The value when every byte belongs to the number; otherwise nothing,
// with `bad` the 0-based position of the first byte that does not fit.
std::optional<std::int32_t> ReadWholeNumber(std::string_view s, std::size_t& bad) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  if (i < s.size() && s[i] == '$') {
    ++i;
    if (i == s.size()) {
      bad = i;  // "$" without digits
      return std::nullopt;
    }
    for (; i < s.size(); ++i) {
      int d = HexDigitValue(s[i]);
      // A digit that would push a set bit out of the top of the 32 bits does not fit.
      if (d < 0 || value > 0x0FFFFFFFu) {
        bad = i;
        return std::nullopt;
      }
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
  } else {
    if (i == s.size()) {
      bad = i;  // empty, or a sign without digits
      return std::nullopt;
    }
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') {
        bad = i;
        return std::nullopt;
      }
      std::uint32_t next = value * 10u + static_cast<std::uint32_t>(s[i] - '0');
      // A digit that takes the value past 2^31-1 does not fit.
      if (value > 214748364u || next > 0x7FFFFFFFu) {
        bad = i;
        return std::nullopt;
      }
      value = next;
    }
  }
  // The 32 bits are read as signed; the sign comes last, in 32-bit arithmetic.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

Str255 CutToText(const std::string& s) {
  return Str255(std::string_view(s));
}

template <bool kLower>
Str255 ConvertCase(std::string_view s) {
  std::string r(s.substr(0, kMaxText));
  for (std::size_t i = 0; i < r.size(); ++i) {
    auto b = static_cast<std::uint8_t>(r[i]);
    if (i + 1 < r.size() && IsJisLeadByte(b)) {
      ++i;  // the second byte of a double-byte character is never converted
      continue;
    }
    if (kLower && b >= 'A' && b <= 'Z') r[i] = static_cast<char>(b + 0x20);
    if (!kLower && b >= 'a' && b <= 'z') r[i] = static_cast<char>(b - 0x20);
  }
  return CutToText(r);
}

}  // namespace

std::int16_t TextToInt(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;  // blanks only; a TAB is not skipped
  std::string_view rest = s.substr(start);

  std::size_t bad = 0;
  std::optional<std::int32_t> v = ReadWholeNumber(rest, bad);
  if (!v) {
    // Read the part before the first byte that does not fit again; a part that is no number
    // (empty, a sign alone, "$" alone) gives 0.
    std::size_t unused = 0;
    v = bad == 0 ? std::optional<std::int32_t>(0) : ReadWholeNumber(rest.substr(0, bad), unused);
    if (!v) v = 0;
  }
  if (*v > 32767) return 32767;
  if (*v < -32768) return -32768;
  return static_cast<std::int16_t>(*v);
}

Str255 IntToText(std::int32_t n) {
  return CutToText(std::to_string(n));
}

Str255 PadLeft(std::string_view s, int width) {
  Str255 r;
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    r.Append(std::string(static_cast<std::size_t>(width) - s.size(), ' '));
  }
  r.Append(s);
  return r;
}

Str255 PadRight(std::string_view s, int width) {
  Str255 r(s);
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    r.Append(std::string(static_cast<std::size_t>(width) - s.size(), ' '));
  }
  return r;
}

Str255 TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankOrTab(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrTab(s.back())) s.remove_suffix(1);
  return Str255(s);
}

Str255 LowerCaseText(std::string_view s) {
  return ConvertCase<true>(s);
}
Str255 UpperCaseText(std::string_view s) {
  return ConvertCase<false>(s);
}

PathParts SplitPath(std::string_view path) {
  std::size_t dir_end = 0;  // bytes up to and including the last "\" or ":"
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t len = SjisCharLength(path, i);  // a "\" as second byte is no separator
    if (len == 1 && (path[i] == '\\' || path[i] == ':')) dir_end = i + 1;
    i += len;
  }
  PathParts p;
  p.dir = path.substr(0, dir_end);
  std::string_view rest = path.substr(dir_end);
  std::size_t dot = rest.find('.');
  p.name = rest.substr(0, dot);
  if (dot != std::string_view::npos) p.ext = rest.substr(dot);
  return p;
}

Str67 PathDirPart(std::string_view path) {
  return SplitPath(path).dir;
}
Str8 PathNamePart(std::string_view path) {
  return SplitPath(path).name;
}
Str4 PathExtPart(std::string_view path) {
  return SplitPath(path).ext;
}

Str255 PathWithoutExt(std::string_view path) {
  PathParts p = SplitPath(path);
  return Cat({p.dir, p.name});
}

Str255 CommaNumber(std::int64_t n) {
  if (n < 0) return Str255();
  if (n == 0) return Str255("0");
  std::string digits = std::to_string(n);
  std::string r;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::size_t from_right = digits.size() - i;
    if (i > 0 && from_right % 3 == 0) r += ',';
    r += digits[i];
  }
  return CutToText(r);
}

Str255 GetEnvValue(std::string_view name, const std::vector<std::string>& env) {
  std::string key;
  name = name.substr(0, 31);
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = SjisCharLength(name, i);
    const char b = name[i];
    if (len == 1 && b >= 'a' && b <= 'z') {
      key += static_cast<char>(b - 0x20);
    } else {
      key.append(name.substr(i, len));
    }
    i += len;
  }
  key += '=';
  for (const std::string& entry : env) {
    if (std::string_view(entry).substr(0, key.size()) == key) {
      return Str255(std::string_view(entry).substr(key.size()));
    }
  }
  return Str255();
}

Str255 ExpandEnvVars(std::string_view s, const std::vector<std::string>& env) {
  std::string r;
  std::size_t i = 0;
  while (i < s.size() && r.size() < kMaxText) {
    if (s[i] != '%') {
      r += s[i++];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '%') {
      r += '%';
      i += 2;
      continue;
    }
    std::size_t close = s.find('%', i + 1);
    if (close == std::string_view::npos) {
      r.append(s.substr(i));  // an unterminated reference stays as written
      break;
    }
    r.append(GetEnvValue(s.substr(i + 1, close - i - 1), env).view());
    i = close + 1;
  }
  return CutToText(r);
}

}  // namespace qiv
