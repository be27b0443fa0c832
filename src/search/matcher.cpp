#include "search/matcher.h"

#include <algorithm>
#include <cwctype>

#include "platform/encoding.h"
#include "platform/terminal/sjis_text.h"
#include "textutil/sjis.h"
#include "textutil/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace qiv {

namespace {

pcre2_code* Code(void* p) {
  return static_cast<pcre2_code*>(p);
}

// The pattern of a fixed string: every ASCII byte that is not a letter or digit is escaped.
std::string QuoteFixed(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && !((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) {
      if (b < 0x20 || b == 0x7F) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x{";
        out += kHex[b >> 4];
        out += kHex[b & 15];
        out += '}';
        continue;
      }
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

ShownForms::ShownForms(GlyphTable& glyphs) {
  std::vector<std::pair<char32_t, Form>> all;
  for (int b = 0; b < 256; ++b) {
    if (b == '\n' || b == '\r' || b == 0x1A) continue;  // line ends, the end of the text
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t cp = b == '\t' ? U'\t' : glyphs.Single(byte).cp;
    all.push_back({cp, Form{byte, IsJisLeadByte(byte)}});
  }
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (!IsJisLeadByte(static_cast<std::uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsSjisTrailByte(static_cast<std::uint8_t>(trail))) continue;
      const char32_t cp = DoubleByteGlyph(glyphs, static_cast<std::uint8_t>(lead),
                                          static_cast<std::uint8_t>(trail));
      all.push_back({cp, Form{static_cast<std::uint16_t>(lead << 8 | trail), false}});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [cp, form] : all) {
    if (forms_.empty() || forms_.back().first != cp) forms_.push_back({cp, {}});
    forms_.back().second.push_back(form);
  }
}

const std::vector<ShownForms::Form>& ShownForms::Of(char32_t cp) const {
  static const std::vector<Form> kNone;
  auto it = std::lower_bound(forms_.begin(), forms_.end(), cp,
                             [](const auto& e, char32_t c) { return e.first < c; });
  return it != forms_.end() && it->first == cp ? it->second : kNone;
}

std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.push_back(Utf8CodePoint(s.substr(i, n)));
    i += n;
  }
  return out;
}

namespace {

// The Shift-JIS code the character is typed as (0xFFFF: none).
std::uint16_t TypedCode(char32_t cp) {
  std::string typed;
  AppendUtf8(typed, cp);
  typed = Utf8ToSjis(typed);
  if (typed.size() == 1) return static_cast<std::uint8_t>(typed[0]);
  if (typed.size() == 2) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(typed[0]) << 8 |
                                      static_cast<std::uint8_t>(typed[1]));
  }
  return 0xFFFF;
}

// The form the string was typed in, when it shows as typed; else the first that can stand
// anywhere; null when every form is a lead byte standing alone.
const ShownForms::Form* PrimaryForm(const std::vector<ShownForms::Form>& forms,
                                    std::uint16_t typed_code) {
  const ShownForms::Form* primary = nullptr;
  for (const ShownForms::Form& form : forms) {
    if (form.code == typed_code && !form.lone_lead) primary = &form;
  }
  for (const ShownForms::Form& form : forms) {
    if (primary == nullptr && !form.lone_lead) primary = &form;
  }
  return primary;
}

// Another form of a character of the string: the byte search must also look at lines with its
// lead byte, or, for a one-byte or lone-lead form, at every line.
void AddOtherForm(FixedPlan& plan, int& other_leads, const ShownForms::Form& f) {
  if (f.code < 0x100 || f.lone_lead) {
    plan.every_line = true;
    return;
  }
  const auto lead = static_cast<std::uint8_t>(f.code >> 8);
  if (!plan.other_leads[lead]) ++other_leads;
  plan.other_leads[lead] = true;
  plan.any_other_lead = true;
}

// Whether some Shift-JIS text shows another case of the character (s and S for ſ, k and K for
// the Kelvin sign), which -i matches too.
bool CaseFormShown(char32_t cp, const ShownForms& forms) {
  const auto upper = static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)));
  for (const char32_t v : {upper, static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp))),
                           static_cast<char32_t>(std::towlower(static_cast<wint_t>(upper)))}) {
    if (v != cp && !forms.Of(v).empty()) return true;
  }
  return false;
}

}  // namespace

FixedPlan PlanFixed(std::string_view pattern, const MatchSettings& s, const ShownForms& forms) {
  FixedPlan plan;
  plan.hits_are_matches = !s.word;
  const std::u32string cps = CodePoints(pattern);
  if (cps.empty()) {
    plan.every_line = true;
    return plan;
  }
  int other_leads = 0;
  for (char32_t cp : cps) {
    const std::vector<ShownForms::Form>& f = forms.Of(cp);
    const ShownForms::Form* primary = PrimaryForm(f, TypedCode(cp));
    if (primary == nullptr) {
      if (!f.empty() || (s.ignore_case && CaseFormShown(cp, forms))) {
        // Shown only by a lead byte standing alone (before a byte that is no trail byte), or
        // with -i only by another case of it (ſ by s): no byte string finds it, the shown text
        // does.
        plan.every_line = true;
        continue;
      }
      // No Shift-JIS text shows this character: a byte search finds nothing, and no line of
      // such a file can match.
      plan = FixedPlan{};
      plan.never = true;
      return plan;
    }
    // An ASCII letter with -i: the byte search takes its other case too.
    const bool either_case =
        s.ignore_case && ((primary->code | 0x20) >= 'a' && (primary->code | 0x20) <= 'z');
    if (primary->code < 0x100) {
      plan.bytes.push_back(static_cast<char>(primary->code));
      plan.caseless.push_back(either_case ? '\x01' : '\0');
    } else {
      plan.bytes.push_back(static_cast<char>(primary->code >> 8));
      plan.bytes.push_back(static_cast<char>(primary->code & 0xFF));
      plan.caseless.append(2, '\0');
    }
    for (const ShownForms::Form& form : f) {
      if (&form != primary) AddOtherForm(plan, other_leads, form);
    }
    if (s.ignore_case) {
      for (const char32_t v : {static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp))),
                               static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)))}) {
        if (v == cp) continue;
        for (const ShownForms::Form& form : forms.Of(v)) {
          if (either_case && form.code == (primary->code ^ 0x20)) continue;
          AddOtherForm(plan, other_leads, form);
        }
      }
    }
  }
  if (other_leads > 3) plan.every_line = true;
  if (plan.every_line) {
    plan.any_other_lead = false;
    plan.other_leads = {};
  }
  return plan;
}

std::unique_ptr<LineRegex> LineRegex::Compile(std::string_view pattern, const MatchSettings& s,
                                              std::string* error) {
  std::string re = s.fixed ? QuoteFixed(pattern) : std::string(pattern);
  if (s.word) re = "(?<!\\w)(?:" + re + ")(?!\\w)";
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (s.ignore_case) flags |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(re.data()), re.size(), flags, &code,
                                &offset, nullptr);
  if (c == nullptr) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(code, msg, sizeof msg);
    if (error) {
      *error = reinterpret_cast<const char*>(msg);
      if (!s.fixed && !s.word) *error += " at offset " + std::to_string(offset);
    }
    return nullptr;
  }
  pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without the JIT the interpreter runs it
  std::unique_ptr<LineRegex> r(new LineRegex());
  r->code_ = c;
  return r;
}

LineRegex::~LineRegex() {
  pcre2_code_free(Code(code_));
}

LineRegex::MatchData::MatchData(const LineRegex& re)
    : data_(pcre2_match_data_create_from_pattern(Code(re.code_), nullptr)) {}

LineRegex::MatchData::~MatchData() {
  pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
}

bool LineRegex::Matches(std::string_view line, MatchData& md) const {
  const int rc = pcre2_match(Code(code_), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                             0, static_cast<pcre2_match_data*>(md.get()), nullptr);
  return rc >= 0;
}

std::vector<std::pair<std::size_t, std::size_t>> LineRegex::Ranges(std::string_view line,
                                                                   MatchData& md) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto* data = static_cast<pcre2_match_data*>(md.get());
  std::size_t at = 0;
  while (at <= line.size()) {
    const int rc = pcre2_match(Code(code_), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                               at, 0, data, nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    const std::size_t b = ov[0];
    const std::size_t e = ov[1];
    if (e > b) {
      out.push_back({b, e});
      at = e;
    } else {
      // An empty match: go on after the character it stands before.
      if (b >= line.size()) break;
      const std::size_t n = Utf8SequenceLength(line, b);
      at = b + (n == 0 ? 1 : n);
    }
  }
  return out;
}

}  // namespace qiv
