#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/write_all.h"
#include "textutil/sjis.h"

#include <term.h>

namespace qiv {
namespace {

// A terminfo string capability, empty when the terminal has none.
std::string Cap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void AppendSgr(std::string& out, std::uint8_t style) {
  out += "\x1b[0";
  if ((style & kStyleDefaultColour) == 0) {
    out += ";3";
    out.push_back(static_cast<char>('0' + (style & 7)));
  }
  if (style & kStyleReverse) out += ";7";
  if (style & kStyleUnderline) out += ";4";
  if (style & kStyleBlink) out += ";5";
  out += "m";
}

void AppendCup(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// A cell that shows as a blank whatever its colour.
bool LooksBlank(const TermCell& c) {
  return !c.continuation && c.glyph.cp == U' ' &&
         (c.style & (kStyleReverse | kStyleUnderline)) == 0;
}

// Unchanged cells between two changed ones on a row that are written rather than jumped over.
constexpr int kMaxGap = 6;
// Blanks in a row that are erased rather than written: an erase and the jump after it cost about
// as much as this many blanks.
constexpr std::size_t kMinEraseRun = 12;

// A terminfo string without its padding ("$<5>"): what is sent here goes to a terminal emulator
// or a fast line with flow control, which needs no delays.
std::string Unpadded(std::string s) {
  for (std::size_t at = s.find("$<"); at != std::string::npos; at = s.find("$<", at)) {
    const std::size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    s.erase(at, end - at + 1);
  }
  return s;
}

// A parameterised terminfo string, unpadded.
std::string Param(const std::string& cap, int a) {
  return Unpadded(tiparm(cap.c_str(), a));
}
std::string Param(const std::string& cap, int a, int b) {
  return Unpadded(tiparm(cap.c_str(), a, b));
}

constexpr std::string_view kKeyLineNotice =
    "No row for the function-key line at this size: it is left out (80x25 shows it)";

// The terminal's ANSI colour numbers the presenter names.
constexpr int kColourBlack = 0;
constexpr int kColourWhite = 7;

TERMINAL* AsTerminfo(void* p) {
  return static_cast<TERMINAL*>(p);
}

}  // namespace

Terminal::Terminal(Pc98Memory& mem, TerminalOptions options)
    : mem_(mem),
      opt_(std::move(options)),
      signals_(opt_.handle_signals ? std::make_unique<SignalGuard>() : nullptr),
      glyphs_(opt_.ambiguous_wide > 0),
      sink_(*this),
      esc_delay_ms_(opt_.esc_delay_ms),
      palette_(opt_.palette.value_or(Palette::kTerminal)) {
  EnsureUtf8Locale();
  Open();
  // The normal screen shows what is written from now on.
  const FrameGeometry g = ComputeGeometry(mem_, 0, 0, false);
  BuildFrame(mem_, glyphs_, g, 0, 0, shown_);
}

Terminal::~Terminal() {
  try {
    Shutdown();
  } catch (...) {  // a destructor passes nothing on: the terminal is back whatever the output did
  }
}

void Terminal::Open() {
  if (opt_.tty_fd >= 0) {
    fd_ = opt_.tty_fd;
  } else {
    fd_ = open(opt_.tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    own_fd_ = fd_ >= 0;
  }
  if (fd_ >= 0 && tcgetattr(fd_, &user_modes_) == 0) have_modes_ = true;
  QuerySize();
}

void Terminal::QuerySize() {
  winsize ws{};
  if (fd_ >= 0 && ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
}

namespace {

// The terminal's modes while the system has it: keys come as they are typed, one at a time,
// without echo, line editing or the keys that send signals; what is written goes out as it is
// (no newline translation, no tab expansion), and an interrupt flushes nothing.
termios ProgramModes(const termios& user) {
  termios m = user;
  m.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
  m.c_lflag |= NOFLSH;
  m.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
  m.c_oflag &= static_cast<tcflag_t>(~ONLCR);
#ifdef TABDLY
  m.c_oflag = (m.c_oflag & static_cast<tcflag_t>(~TABDLY)) | TAB0;
#endif
  m.c_cc[VMIN] = 1;
  m.c_cc[VTIME] = 0;
  return m;
}

}  // namespace

// The terminfo entry of the type named (null: the options' type) becomes the terminal's; on any
// failure the entry in use stays as it was.
Status Terminal::LoadTerminfo(const char* type) {
  if (type == nullptr) type = opt_.term.c_str();
  if (*type == '\0') return Status::Error(kErrGeneralFailure, "no terminal type: TERM is not set");
  // A fresh entry every time: the library would hand out the current one again for the same type
  // and descriptor, which would then have two owners.
  TERMINAL* const before = set_curterm(nullptr);
  int found = 0;
  if (setupterm(type, fd_, &found) != 0) {  // 0: OK
    if (cur_term != nullptr) del_curterm(cur_term);
    set_curterm(before);
    return Status::Error(kErrGeneralFailure,
                         "unknown terminal type " + opt_.term + " (no terminfo entry)");
  }
  TERMINAL* const fresh = cur_term;
  // A terminal that cannot place the cursor (dumb, a printing terminal) would show the screen as
  // a stream of characters.
  if (Cap("cup").empty()) {
    del_curterm(fresh);
    set_curterm(before);
    return Status::Error(kErrGeneralFailure, "the terminal " + opt_.term +
                                                 " cannot address the cursor; qiv98 needs one "
                                                 "that can");
  }
  if (tinfo_ != nullptr) del_curterm(AsTerminfo(tinfo_));
  tinfo_ = fresh;
  type_ = type;
  ReadOutputCaps();
  set_shape_ = Cap("Ss");
  reset_shape_ = Cap("Se");
  if (reset_shape_.empty() && !set_shape_.empty()) reset_shape_ = tiparm(set_shape_.c_str(), 0);
  alt_screen_ = !caps_.smcup.empty();
  // Without an alternate screen the frame would stay under the user's prompt: cleared.
  restore_ = (alt_screen_ ? caps_.rmcup : caps_.clear) + caps_.sgr0 + caps_.cnorm + caps_.rmkx +
             reset_shape_;
  return Status();
}

void Terminal::FreeTerminfo() {
  if (tinfo_ == nullptr) return;
  del_curterm(AsTerminfo(tinfo_));
  tinfo_ = nullptr;
}

// This terminal's entry is the one the terminfo calls read (another Terminal may have loaded its
// own since).
void Terminal::UseTerminfo() {
  if (tinfo_ != nullptr && cur_term != AsTerminfo(tinfo_)) set_curterm(AsTerminfo(tinfo_));
}

Status Terminal::Take() {
  if (taken_) return Status();
  if (fd_ < 0)
    return Status::Error(kErrGeneralFailure, "cannot open the terminal " + opt_.tty_path);
  FlushText();
  RestoreUsersCursor();
  QuerySize();
  const bool first = tinfo_ == nullptr;
  if (first) {
    if (Status s = LoadTerminfo(nullptr); !s.ok()) return s;
  }
  UseTerminfo();
  if (have_modes_) {
    const termios modes = ProgramModes(user_modes_);
    tcsetattr(fd_, TCSADRAIN, &modes);
    SetCrashRestore(fd_, user_modes_, restore_);
  }
  // The alternate screen, and keypad mode (the cursor and function keys send the strings the
  // key decoder reads); the questions of the first Take are asked on the alternate screen.
  if (first) {
    WriteTty(caps_.smcup);
    AskTerminal();
    WidenColours();
    InitColours();
    if (have_modes_) SetCrashRestore(fd_, user_modes_, restore_);
  }
  // What a program before may have left: a scroll region, insert mode, the margin's wrap off.
  entering_ = first ? std::string() : caps_.smcup;
  entering_ += caps_.smkx;
  if (!caps_.csr.empty()) entering_ += Param(caps_.csr, 0, rows_ - 1);
  entering_ += caps_.rmir;
  if (caps_.auto_margins) entering_ += caps_.smam;
  if (have_modes_) SetStopResume(ProgramModes(user_modes_), caps_.smcup + caps_.smkx);
  taken_ = true;
  full_redraw_ = true;
  cursor_visible_ = true;  // as the terminal shows it after the user's programs
  cursor_shape_ = 0;
  Refresh();
  return Status();
}

// The questions of the first Take: asked only where the user has not given the answer, waited
// for at most answer_wait_ms, the keys typed meanwhile kept for the key source.
void Terminal::AskTerminal() {
  const bool ask_width = opt_.ambiguous_wide < 0;
  const bool ask_background = !opt_.palette && colours_;
  if (!ask_width && !ask_background) return;
  answers_ = AnswerReader(ask_width, ask_background);
  WriteTty(QueryText(ask_width, ask_background));
  const std::int64_t start = NowMs();
  const std::int64_t until = start + std::max(0, opt_.answer_wait_ms);
  // Answers over a slow link come after the wait: still taken out of the keys until then.
  answers_until_ms_ = start + 3000;
  while (answers_.Waiting()) {
    const std::int64_t now = NowMs();
    if (now >= until) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(until - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & POLLIN) == 0) break;
    char buf[256];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    answers_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), typed_ahead_);
  }
  if (answers_.Done()) answers_.Flush(typed_ahead_);
  ApplyAnswers();
}

void Terminal::ApplyAnswers() {
  bool changed = false;
  if (opt_.ambiguous_wide < 0 && answers_.ambiguous_wide() &&
      *answers_.ambiguous_wide() != glyphs_.ambiguous_wide()) {
    glyphs_.SetAmbiguousWide(*answers_.ambiguous_wide());
    changed = true;
  }
  if (!opt_.palette && answers_.background()) {
    const Palette p = IsLightBackground(*answers_.background()) ? Palette::kLight : Palette::kDark;
    if (p != palette_) {
      palette_ = p;
      if (tinfo_ != nullptr) InitColours();
      changed = true;
    }
  }
  if (changed) full_redraw_ = true;
}

std::string Terminal::FilterAnswers(std::string_view bytes) {
  if (answers_.Done() || NowMs() > answers_until_ms_) {
    if (typed_ahead_.empty()) return std::string(bytes);
    return TakeTypedAhead() + std::string(bytes);
  }
  std::string keys = TakeTypedAhead();
  answers_.Feed(bytes, keys);
  answers_.Flush(keys);  // an answer comes in one piece; a lone ESC is a key at once
  ApplyAnswers();
  return keys;
}

// A terminal that answered the background question is one of the emulators of today, which all
// take the 256 colours; a terminal type that names fewer (TERM=xterm, xterm's own default) is read
// as its 256-colour variant where there is one, so that the light and dark palettes can be shown.
void Terminal::WidenColours() {
  if (opt_.palette || !answers_.background() || !colours_ || caps_.colours >= 256) return;
  if (type_.find("256") != std::string::npos) return;
  // No such entry: the type as it was, in its own colours.
  const std::string wider = type_ + "-256color";
  [[maybe_unused]] const Status widened = LoadTerminfo(wider.c_str());
  if (caps_.colours < 256) palette_ = Palette::kTerminal;
}

// The strings that set each colour of a cell style as the foreground, in the palette's colours.
void Terminal::InitColours() {
  if (!colours_) return;
  colour_numbers_ = PaletteColours(palette_, caps_.colours);
  for (std::size_t c = 0; c < 8; ++c) {
    const short n = colour_numbers_[c];
    set_colour_[c] = caps_.setaf.empty() || n < 0 ? std::string() : Param(caps_.setaf, n);
  }
  style_on_tty_ = 0xFF;
}

void Terminal::ResetShape() {
  if (cursor_shape_ != 0 && !reset_shape_.empty()) WriteTty(reset_shape_);
  cursor_shape_ = 0;
}

void Terminal::HandBack() {
  if (!taken_) return;
  UseTerminfo();
  ResetShape();
  // The system's screen is cleared before it goes: unseen on an alternate screen, and where
  // there is none (vt100, GNU screen without altscreen) the frame does not stay under what the
  // user's programs write next, and the prompt goes to the top.
  std::string out = caps_.sgr0 + caps_.orig_colours + caps_.clear;
  if (!alt_screen_) out += Param(caps_.cup, 0, 0);
  if (!cursor_visible_) out += caps_.cnorm;
  // The user's prompt starts at the left whatever the screen left behind.
  out += caps_.rmkx + caps_.rmcup + caps_.cr;
  WriteTty(out);
  style_on_tty_ = 0xFF;
  cursor_visible_ = true;
  ClearStopResume();
  if (have_modes_) tcsetattr(fd_, TCSADRAIN, &user_modes_);
  ClearCrashRestore();
  taken_ = false;
  // The normal screen shows what is written from now on.
  const FrameGeometry g = ComputeGeometry(mem_, 0, 0, false);
  BuildFrame(mem_, glyphs_, g, 0, 0, shown_);
  FlushText();
}

void Terminal::Shutdown() {
  HandBack();
  RestoreUsersCursor();
  EndKeyWait();
  FreeTerminfo();
  if (own_fd_) {
    close(fd_);
    own_fd_ = false;
  }
  fd_ = -1;
  FlushText();
}

void Terminal::Resize() {
  QuerySize();
  full_redraw_ = true;
}

void Terminal::Resumed() {
  if (!taken_) return;
  // The stop left the terminal with its cursor shown in its own shape and the plain attributes.
  cursor_visible_ = true;
  cursor_shape_ = 0;
  Resize();
}

void Terminal::Refresh() {
  if (taken_) {
    RefreshTaken();
  } else if (fd_ >= 0) {
    RefreshUser();
  }
}

void Terminal::ReadOutputCaps() {
  OutputCaps& c = caps_;
  c.cup = Cap("cup");
  c.hpa = Cap("hpa");
  c.sgr0 = Unpadded(Cap("sgr0"));
  c.rev = Unpadded(Cap("rev"));
  c.smul = Unpadded(Cap("smul"));
  c.blink = Unpadded(Cap("blink"));
  c.ech = Cap("ech");
  c.smcup = Unpadded(Cap("smcup"));
  c.rmcup = Unpadded(Cap("rmcup"));
  c.smkx = Unpadded(Cap("smkx"));
  c.rmkx = Unpadded(Cap("rmkx"));
  c.civis = Unpadded(Cap("civis"));
  c.cnorm = Unpadded(Cap("cnorm"));
  c.clear = Unpadded(Cap("clear"));
  c.orig_colours = Unpadded(Cap("op"));
  c.smam = Unpadded(Cap("smam"));
  c.rmam = Unpadded(Cap("rmam"));
  c.smir = Unpadded(Cap("smir"));
  c.rmir = Unpadded(Cap("rmir"));
  c.ich1 = Unpadded(Cap("ich1"));
  c.ich = Cap("ich");
  c.csr = Cap("csr");
  c.cr = Unpadded(Cap("cr"));
  if (c.cr.empty()) c.cr = "\r";
  // Attributes the terminal cannot show together with a colour, left out of a coloured cell.
  const int ncv = tigetnum("ncv");
  c.no_colour_video = 0;
  if (ncv > 0) {
    if (ncv & 2) c.no_colour_video |= kStyleUnderline;
    if (ncv & 4) c.no_colour_video |= kStyleReverse;
    if (ncv & 8) c.no_colour_video |= kStyleBlink;
  }
  c.back_colour_erase = tigetflag("bce") > 0;
  c.auto_margins = tigetflag("am") > 0;
  c.wrap_deferred = tigetflag("xenl") > 0;
  c.default_fg = tigetflag("AX") > 0;
  c.setaf = Cap("setaf");
  const std::string setab = Cap("setab");
  c.setab_black = setab.empty() ? std::string() : Param(setab, kColourBlack);
  c.colours = std::max(tigetnum("colors"), 0);
  colours_ = c.colours > 0 && tigetnum("pairs") > 0 && !c.setaf.empty() && !setab.empty();
}

// The terminal to a cell style: its attributes, and its colour on the palette's background.
void Terminal::AppendStyle(std::string& out, std::uint8_t style) {
  constexpr std::uint8_t kFlags = kStyleReverse | kStyleUnderline | kStyleBlink;
  // A cell in a colour pair loses the attributes the terminal cannot show with colour.
  const bool pc98 = palette_ == Palette::kPc98;
  const bool coloured = colours_ && (pc98 || (style & kStyleDefaultColour) == 0);
  if (coloured) style = static_cast<std::uint8_t>(style & ~caps_.no_colour_video);
  const std::uint8_t was = style_on_tty_;
  if (was == style) return;
  // The foreground as a colour of the palette (0..7), -1 for the terminal's own.
  auto fg_of = [this, pc98](std::uint8_t s) -> int {
    if (!colours_) return -1;
    const bool plain = (s & kStyleDefaultColour) != 0;
    if (pc98) return plain ? kColourWhite : (s & 7);
    return plain || colour_numbers_[s & 7] < 0 ? -1 : (s & 7);
  };
  const bool back_to_default = was != 0xFF && fg_of(was) >= 0 && fg_of(style) < 0;
  if (was == 0xFF || (was & kFlags) != (style & kFlags) || (back_to_default && !caps_.default_fg)) {
    out += caps_.sgr0;
    if (style & kStyleReverse) out += caps_.rev;
    if (style & kStyleUnderline) out += caps_.smul;
    if (style & kStyleBlink) out += caps_.blink;
    if (colours_ && pc98) out += caps_.setab_black;
    const int fg = fg_of(style);
    if (fg >= 0) out += set_colour_[static_cast<std::size_t>(fg)];
  } else if (fg_of(was) != fg_of(style)) {
    const int fg = fg_of(style);
    if (fg >= 0) {
      out += set_colour_[static_cast<std::size_t>(fg)];
    } else {
      out += "\x1b[39m";
    }
  }
  style_on_tty_ = style;
}

// How many of the changed cells from diff_[i] on form a run of blanks in one style on one row
// that an erase (ECH) makes as they are: no reverse or underline, and the background the erase
// takes (the terminal's own, or black where it erases in the current colour); 0 when none.
std::size_t Terminal::ErasableRun(std::size_t i) const {
  if (caps_.ech.empty()) return 0;
  const CellPos& first = diff_[i];
  const TermCell& c = want_.At(first.row, first.col);
  if (c.glyph.cp != U' ' || c.glyph.width != 1 || c.continuation) return 0;
  if ((c.style & (kStyleReverse | kStyleUnderline)) != 0) return 0;
  if (colours_ && palette_ == Palette::kPc98 && !caps_.back_colour_erase) return 0;
  std::size_t n = 1;
  while (i + n < diff_.size()) {
    const CellPos& p = diff_[i + n];
    if (p.row != first.row || p.col != first.col + static_cast<int>(n)) break;
    const TermCell& d = want_.At(p.row, p.col);
    if (d.glyph.cp != U' ' || d.glyph.width != 1 || d.continuation || d.style != c.style) break;
    ++n;
  }
  return n;
}

// The cursor from (from_row, from_col) to (row, col); from_row -1 when it is not known.
void Terminal::AppendMove(std::string& out, int row, int col, int from_row, int from_col) {
  if (row == from_row && col == from_col) return;
  if (row == from_row && !caps_.hpa.empty()) {
    out += Param(caps_.hpa, col);
  } else {
    out += Param(caps_.cup, row, col);
  }
}

// The changed cells, the cursor and its shape in one write, after what update_ holds already.
void Terminal::SendUpdate(const FrameGeometry& g) {
  DiffFrames(shown_, want_, diff_);
  int row = -1;
  int col = -1;
  AppendChangedCells(update_, row, col);
  std::swap(shown_, want_);
  SendWithCursor(g, update_, row, col);
}

// The whole frame on a cleared screen: the first screen after Take, a new size, new colours.
void Terminal::PaintAll(const FrameGeometry& g) {
  std::string& out = update_;
  out = std::exchange(entering_, {});
  // The screen is cleared in the plain attributes and the terminal's own colours, so a blank in
  // those is there already; under the PC-98's colours (black behind every cell) all are drawn.
  out += caps_.sgr0 + caps_.orig_colours + caps_.clear;
  style_on_tty_ = 0xFF;
  if (!caps_.clear.empty() && !(colours_ && palette_ == Palette::kPc98)) {
    shown_.Reset(want_.rows, want_.cols);
  } else {
    shown_.Reset(0, 0);
  }
  full_redraw_ = false;
  SendUpdate(g);
}

void Terminal::AppendChangedCells(std::string& out, int& row, int& col) {
  auto put = [&](int r, int c) {
    const TermCell& cell = want_.At(r, c);
    AppendStyle(out, cell.style);
    AppendUtf8(out, cell.glyph.cp);
    row = r;
    col = c + cell.glyph.width;
  };
  for (std::size_t i = 0; i < diff_.size(); ++i) {
    const CellPos& p = diff_[i];
    if (want_.At(p.row, p.col).continuation) continue;
    // A run of blanks that an erase makes as they are: erased in place, then jumped over.
    const std::size_t run = ErasableRun(i);
    if (run >= kMinEraseRun) {
      AppendMove(out, p.row, p.col, row, col);
      AppendStyle(out, want_.At(p.row, p.col).style);
      out += Param(caps_.ech, static_cast<int>(run));
      row = p.row;
      col = p.col;
      i += run - 1;
      continue;
    }
    // Short runs of unchanged cells in the same style are written rather than jumped over.
    if (p.row == row && p.col > col && p.col - col <= kMaxGap) {
      bool same = true;
      for (int c = col; c < p.col && same; ++c) {
        const TermCell& cell = want_.At(p.row, c);
        same = !cell.continuation && cell.glyph.width == 1 && cell.style == style_on_tty_;
      }
      if (same) {
        for (int c = col; c < p.col; ++c) put(p.row, c);
      }
    }
    if (caps_.auto_margins && p.row == rows_ - 1 &&
        p.col + want_.At(p.row, p.col).glyph.width >= cols_) {
      AppendLastCell(out, p.row, p.col, row, col);
      continue;
    }
    AppendMove(out, p.row, p.col, row, col);
    put(p.row, p.col);
  }
}

// The glyph at (r, c) that ends in the bottom right cell of a terminal that wraps at the right
// margin: written with the margin's wrap off where the terminal can switch it, else directly
// where the wrap waits for the next character, else one column to the left with the glyph
// before it inserted ahead of it. A terminal that can do none of these keeps what it shows there
// (it would scroll the whole screen up a row). row, col: the cursor, moved along (row -1 where
// the terminal's margin decides).
void Terminal::AppendLastCell(std::string& out, int r, int c, int& row, int& col) {
  const TermCell& cell = want_.At(r, c);
  const bool switchable = !caps_.rmam.empty() && !caps_.smam.empty();
  if (switchable || caps_.wrap_deferred) {
    AppendMove(out, r, c, row, col);
    if (switchable) out += caps_.rmam;
    AppendStyle(out, cell.style);
    AppendUtf8(out, cell.glyph.cp);
    if (switchable) out += caps_.smam;
    row = -1;  // the cursor stands where the terminal puts it at the margin
    return;
  }
  const bool inserts =
      (!caps_.smir.empty() && !caps_.rmir.empty()) || !caps_.ich1.empty() || !caps_.ich.empty();
  if (!inserts || cell.glyph.width != 1 || c == 0) return;
  const TermCell& before = want_.At(r, c - 1);
  if (before.continuation || before.glyph.width != 1) return;
  AppendMove(out, r, c - 1, row, col);
  AppendStyle(out, cell.style);
  AppendUtf8(out, cell.glyph.cp);
  AppendMove(out, r, c - 1, r, c);
  AppendStyle(out, before.style);
  if (!caps_.smir.empty() && !caps_.rmir.empty()) {
    out += caps_.smir;
    AppendUtf8(out, before.glyph.cp);
    out += caps_.rmir;
  } else {
    out += caps_.ich1.empty() ? Param(caps_.ich, 1) : caps_.ich1;
    AppendUtf8(out, before.glyph.cp);
  }
  row = r;
  col = c;
}

void Terminal::SendWithCursor(const FrameGeometry& g, std::string& out, int row, int col) {
  const CursorView cv = ComputeCursor(mem_, g);
  if (cv.visible) AppendMove(out, cv.row, cv.col, row, col);
  const bool visibility_changed = cv.visible != cursor_visible_;
  if (visibility_changed) {
    out += cv.visible ? caps_.cnorm : caps_.civis;
    cursor_visible_ = cv.visible;
  }
  // Hiding and showing the cursor may reset its blinking: the shape is sent again after it.
  if (cv.visible && cv.shape != 0 && !set_shape_.empty() &&
      (cv.shape != cursor_shape_ || visibility_changed)) {
    out += tiparm(set_shape_.c_str(), cv.shape);
    cursor_shape_ = cv.shape;
  }
  if (!out.empty()) WriteTty(out);
}

void Terminal::RefreshTaken() {
  UseTerminfo();
  const FrameGeometry g = ComputeGeometry(mem_, rows_, cols_, true);
  BuildFrame(mem_, glyphs_, g, rows_, cols_, want_);
  // The first time the key line finds no row (80x24), the bottom row says so until a key.
  if (g.key_line_dropped && !g.too_small && !key_line_told_) {
    key_line_told_ = true;
    key_line_notice_ = true;
  }
  if (g.key_line_dropped && !g.too_small && key_line_notice_) {
    PlaceNoticeRow(want_, kKeyLineNotice);
  }
  const bool new_size = shown_.rows != want_.rows || shown_.cols != want_.cols;
  if (full_redraw_ || new_size) {
    PaintAll(g);
  } else {
    update_.clear();
    SendUpdate(g);
  }
}

void Terminal::RefreshUser() {
  const FrameGeometry g = ComputeGeometry(mem_, 0, 0, false);
  BuildFrame(mem_, glyphs_, g, 0, 0, want_);
  DiffFrames(shown_, want_, diff_);
  // A blank that stays a blank (in whatever colour) is no change: the user's text there stays.
  const bool same_size = shown_.rows == want_.rows && shown_.cols == want_.cols;
  std::erase_if(diff_, [&](const CellPos& p) {
    return LooksBlank(want_.At(p.row, p.col)) &&
           (!same_size || LooksBlank(shown_.At(p.row, p.col)));
  });
  if (diff_.empty()) {
    std::swap(shown_, want_);
    return;
  }
  std::string out;
  // Once the system has had the terminal, the user's cursor is where the programs it ran left
  // it: kept before the first cell goes out, and put back (with those cells blanked) when the
  // system takes the terminal again or ends.
  if (tinfo_ != nullptr && !users_cursor_kept_) {
    out +=
        "\x1b"
        "7";
    users_cursor_kept_ = true;
  }
  std::uint8_t style = 0xFF;
  int next_row = -1;
  int next_col = -1;
  auto put = [&](int row, int col) {
    const TermCell& c = want_.At(row, col);
    // A plain blank looks the same in any colour without reverse or underline.
    const bool blank_as_is = c.glyph.cp == U' ' && c.style == kStylePlain &&
                             (style & (kStyleReverse | kStyleUnderline)) == 0;
    if (c.style != style && !blank_as_is) {
      AppendSgr(out, c.style);
      style = c.style;
    }
    AppendUtf8(out, c.glyph.cp);
    next_row = row;
    next_col = col + c.glyph.width;
  };
  for (const CellPos& p : diff_) {
    // The normal screen holds the user's text, not what the VRAM held: the short gaps between
    // changed cells (the blanks of a prompt) are written too, which costs less than a jump.
    if (p.row == next_row && p.col > next_col && p.col - next_col <= kMaxGap) {
      for (int col = next_col; col < p.col; ++col) {
        if (!want_.At(p.row, col).continuation) put(p.row, col);
      }
    }
    if (p.row != next_row || p.col != next_col) AppendCup(out, p.row, p.col);
    put(p.row, p.col);
  }
  out += "\x1b[0m";
  AppendCup(out, mem_.cursor_row, std::min<int>(mem_.cursor_col, kScreenCols - 1));
  WriteTty(out);
  std::swap(shown_, want_);
}

// What the system wrote on the user's screen while it was the user's (the prompt of a key wait)
// goes again, and the cursor goes back to where the user's programs left it, so that the next
// echo line or the shell's prompt follows their output and lands on no prompt.
void Terminal::RestoreUsersCursor() {
  if (!users_cursor_kept_) return;
  users_cursor_kept_ = false;
  std::string out = "\x1b[0m";
  for (int row = 0; row < shown_.rows; ++row) {
    int next_col = -1;
    for (int col = 0; col < shown_.cols; ++col) {
      if (LooksBlank(shown_.At(row, col))) continue;
      if (col != next_col) AppendCup(out, row, col);
      out += ' ';
      next_col = col + 1;
    }
  }
  out +=
      "\x1b"
      "8";
  WriteTty(out);
}

void Terminal::WriteTty(std::string_view bytes) {
  if (fd_ >= 0) WriteAll(fd_, bytes);  // a terminal that is gone takes nothing more
}

void Terminal::BeginKeyWait() {
  if (taken_ || key_wait_ || !have_modes_) return;
  termios raw_modes = user_modes_;
  raw_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw_modes.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR));
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;
  SetCrashRestore(fd_, user_modes_, "");
  SetStopResume(raw_modes, "");
  tcsetattr(fd_, TCSANOW, &raw_modes);
  key_wait_ = true;
}

void Terminal::EndKeyWait() {
  if (!key_wait_) return;
  ClearStopResume();
  tcsetattr(fd_, TCSANOW, &user_modes_);
  ClearCrashRestore();
  key_wait_ = false;
}

void Terminal::ConsoleOut::Write(std::string_view sjis_bytes) {
  if (t_.taken_) {
    t_.held_text_.append(sjis_bytes);
    return;
  }
  t_.EmitText(sjis_bytes);
}

void Terminal::FlushText() {
  if (held_text_.empty() || taken_) return;
  std::string text;
  text.swap(held_text_);
  EmitText(text);
}

void Terminal::EmitText(std::string_view sjis) {
  // A double-byte character split over two writes is converted whole.
  std::string bytes = lead_ + std::string(sjis);
  lead_.clear();
  std::size_t end = 0;
  while (end < bytes.size()) {
    if (end + 1 == bytes.size() && IsSjisLeadByte(static_cast<std::uint8_t>(bytes[end]))) {
      lead_ = bytes.substr(end);
      break;
    }
    end += SjisCharLength(bytes, end);
  }
  const std::string utf8 = SjisToUtf8(std::string_view(bytes).substr(0, end));
  if (!WriteAll(opt_.out_fd, utf8)) {
    throw RunTimeError{kErrWriteFault, "cannot write to standard output", ""};
  }
}

// ---- keys ----

void TerminalKeySource::CheckSignals() {
  SignalGuard* sig = term_.signals();
  if (sig == nullptr) return;
  const SignalGuard::Pending p = sig->Take();
  if (p.resumed) term_.Resumed();
  if (p.resized) term_.Resize();
  if (p.terminate != 0) {
    term_.EndKeyWait();
    throw ProgramExit{128 + p.terminate};
  }
}

bool TerminalKeySource::ReadInput(int timeout_ms) {
  const int fd = term_.tty_fd();
  if (fd < 0) throw RunTimeError{kErrGeneralFailure, "cannot open the terminal", ""};
  SignalGuard* sig = term_.signals();
  pollfd fds[2] = {{fd, POLLIN, 0}, {sig != nullptr ? sig->wake_fd() : -1, POLLIN, 0}};
  const int r = poll(fds, 2, timeout_ms);
  if (r <= 0) return false;  // timed out, or a signal broke in
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof(buf));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {  // the terminal hung up
    term_.EndKeyWait();
    throw ProgramExit{128 + SIGHUP};
  }
  FeedKeys(term_.FilterAnswers(std::string_view(buf, static_cast<std::size_t>(n))));
  return true;
}

void TerminalKeySource::FeedKeys(std::string_view bytes) {
  if (bytes.empty()) return;
  decoded_.clear();
  decoder_.Feed(bytes, NowMs(), decoded_);
  for (KeyEvent& e : decoded_) queue_.push_back(std::move(e));
}

KeyEvent TerminalKeySource::WaitKey() {
  FeedKeys(term_.TakeTypedAhead());
  while (queue_.empty()) {
    CheckSignals();
    term_.Refresh();
    term_.BeginKeyWait();
    int timeout = -1;
    if (auto d = decoder_.Deadline()) {
      timeout = static_cast<int>(std::max<std::int64_t>(0, *d - NowMs()));
    }
    if (!ReadInput(timeout)) {
      decoded_.clear();
      decoder_.Tick(NowMs(), decoded_);
      for (KeyEvent& e : decoded_) queue_.push_back(std::move(e));
    }
  }
  term_.EndKeyWait();
  term_.KeyTaken();
  KeyEvent e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

bool TerminalKeySource::KeyWaiting() {
  FeedKeys(term_.TakeTypedAhead());
  if (!queue_.empty()) return true;
  CheckSignals();
  while (ReadInput(0)) {
  }
  decoded_.clear();
  decoder_.Tick(NowMs(), decoded_);
  for (KeyEvent& e : decoded_) queue_.push_back(std::move(e));
  return !queue_.empty();
}

}  // namespace qiv
