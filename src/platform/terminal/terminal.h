// The host terminal: shows the PC-98 text screen and reads the keyboard.
//
// Terminal is the presenter. While the system has the terminal (Take) it shows rows
// 1..ScreenLines of the text VRAM from the top left on the alternate screen, the function-key
// line below them when it is on, and the cursor as the cursor form says; it sends only the cells
// that changed since the last Refresh. While the terminal is the user's (before the first Take,
// and after HandBack) the console's plain output goes straight to standard output in UTF-8, and
// cells written into the VRAM are shown at their row and column of the normal screen with plain
// cursor-addressing sequences, so a prompt stands under the output of the command before it.
//
// TerminalKeySource is the keyboard buffer on the terminal: it refreshes the screen before it
// waits, decodes what the terminal sends, redraws after a resize, and ends the run with
// ProgramExit{128 + signal} on SIGTERM, SIGHUP and SIGINT.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/pc98.h"
#include "platform/terminal/frame.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/queries.h"
#include "platform/terminal/signals.h"
#include "platform/terminal_control.h"

namespace qiv {

struct TerminalOptions {
  std::string tty_path = "/dev/tty";  // the terminal, opened read-write
  int tty_fd = -1;                    // used instead of tty_path when >= 0 (left open)
  int out_fd = 1;                     // standard output, for the console's plain text
  std::string term;                   // terminal type (the run's $TERM); empty: none
  bool handle_signals = true;         // install the run's signal handlers
  // The terminal draws East Asian ambiguous characters two columns wide (1) or one (0); -1: the
  // terminal is asked when it is first taken, and one that does not answer counts as narrow.
  int ambiguous_wide = -1;
  int esc_delay_ms = KeyDecoder::kEscTimeoutMs;  // the ESC key's delay (the run's $ESCDELAY)
  // How the colours are painted; none: the terminal is asked for its background when it is
  // first taken (light or dark), and one that does not answer gets its own eight colours.
  std::optional<Palette> palette;
  // How long the first Take waits for the terminal's answers; later answers are still taken
  // out of the keys for a while (a terminal over a slow link).
  int answer_wait_ms = 50;
};

class Terminal : public TerminalControl {
 public:
  explicit Terminal(Pc98Memory& mem, TerminalOptions options = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the terminal: alternate screen, raw keys, keypad mode, the whole screen drawn; or why
  // there is no terminal to take.
  Status Take() override;
  // Hands it back: normal screen, the user's terminal modes, visible cursor, attributes reset.
  void HandBack() override;
  // Hands back for good (also done by the destructor).
  void Shutdown();
  bool taken() const { return taken_; }

  // Shows what changed in the PC-98 memory since the last call.
  void Refresh();
  // Reads the terminal size again and redraws everything at the next Refresh.
  void Resize();
  // The run goes on after a stop that gave the terminal back (the stop's handler has taken it
  // again): everything is drawn again at the next Refresh.
  void Resumed();

  // The console's plain output (Console's text sink).
  TextSink& text_sink() { return sink_; }
  // Writes out console text held while the terminal was taken.
  void FlushText();

  int tty_fd() const { return fd_; }
  // What the terminal sent that is no answer to its questions: the keys, in order. Answers that
  // come after the first screen still change the glyphs or colours (redrawn at the next Refresh).
  std::string FilterAnswers(std::string_view bytes);
  // Keys typed while the first Take waited for the answers, handed over once.
  std::string TakeTypedAhead() { return std::exchange(typed_ahead_, {}); }
  bool ambiguous_wide() const { return glyphs_.ambiguous_wide(); }
  // A key was read: a notice shown until then goes at the next Refresh.
  void KeyTaken() { key_line_notice_ = false; }
  Palette palette() const { return palette_; }
  SignalGuard* signals() { return signals_.get(); }
  int rows() const { return rows_; }
  std::int64_t esc_delay_ms() const { return esc_delay_ms_; }
  int cols() const { return cols_; }

  // While a key is awaited with the terminal handed back, the keys are read raw (no echo, no
  // line editing) and the user's modes come back afterwards.
  void BeginKeyWait();
  void EndKeyWait();

 private:
  class ConsoleOut : public TextSink {
   public:
    explicit ConsoleOut(Terminal& t) : t_(t) {}
    void Write(std::string_view sjis_bytes) override;

   private:
    Terminal& t_;
  };

  void Open();
  Status LoadTerminfo(const char* type);
  void FreeTerminfo();
  void UseTerminfo();
  void AskTerminal();
  void WidenColours();
  void ApplyAnswers();
  void InitColours();
  void QuerySize();
  void RefreshTaken();
  void PaintAll(const FrameGeometry& g);
  void SendUpdate(const FrameGeometry& g);
  // The changed cells of want_ into `out` from the terminal's cursor at row, col (moved along).
  void AppendChangedCells(std::string& out, int& row, int& col);
  void AppendLastCell(std::string& out, int r, int c, int& row, int& col);
  // The cursor placed and shaped after the cells, and the update written.
  void SendWithCursor(const FrameGeometry& g, std::string& out, int row, int col);
  void ReadOutputCaps();
  void AppendStyle(std::string& out, std::uint8_t style);
  void AppendMove(std::string& out, int row, int col, int from_row, int from_col);
  std::size_t ErasableRun(std::size_t i) const;
  void RefreshUser();
  void WriteTty(std::string_view bytes);
  void RestoreUsersCursor();
  void EmitText(std::string_view sjis);
  void ResetShape();

  Pc98Memory& mem_;
  TerminalOptions opt_;
  std::unique_ptr<SignalGuard> signals_;
  GlyphTable glyphs_;
  ConsoleOut sink_;

  std::int64_t esc_delay_ms_;
  int fd_ = -1;
  bool own_fd_ = false;
  termios user_modes_{};
  bool have_modes_ = false;
  bool key_wait_ = false;

  Palette palette_ = Palette::kTerminal;
  AnswerReader answers_;
  std::int64_t answers_until_ms_ = 0;  // late answers are looked for until then
  std::string typed_ahead_;

  void* tinfo_ = nullptr;  // the terminfo entry in use (TERMINAL), loaded at the first Take
  std::string type_;       // the terminal type it was loaded for
  bool colours_ = false;
  bool alt_screen_ = true;   // terminfo names an alternate screen (smcup)
  std::string set_shape_;    // terminfo Ss, empty when the terminal takes no cursor shapes
  std::string reset_shape_;  // terminfo Se (or Ss with 0)
  std::string restore_;      // what a crash writes to the terminal

  bool taken_ = false;
  bool users_cursor_kept_ = false;  // the user's cursor saved (DECSC) before cells went out
  bool full_redraw_ = true;
  bool key_line_told_ = false;    // the notice of the key line left out was shown once
  bool key_line_notice_ = false;  // it is on the bottom row now
  int rows_ = 25;
  int cols_ = 80;
  Frame shown_;
  Frame want_;
  std::vector<CellPos> diff_;
  // Every screen and update goes out as one write made here from the terminal's own strings.
  struct OutputCaps {
    std::string cup, hpa, sgr0, rev, smul, blink, ech, setab_black, setaf;
    std::string smcup, rmcup, smkx, rmkx, civis, cnorm, clear, orig_colours;
    std::string smam, rmam, smir, rmir, ich1, ich, csr, cr;
    int colours = 0;  // how many colours the terminal has (terminfo colors)
    bool auto_margins = true;
    bool wrap_deferred = false;  // a glyph in the last column wraps only before the next (xenl)
    bool back_colour_erase = false;
    std::uint8_t no_colour_video = 0;  // style flags left out of a coloured cell (terminfo ncv)
    bool default_fg = false;           // "\x1b[39m" sets the default foreground (terminfo AX)
  } caps_;
  // The palette's colour numbers by colour of a cell style, and what sets each as foreground.
  std::array<short, 8> colour_numbers_{};
  std::array<std::string, 8> set_colour_;
  std::uint8_t style_on_tty_ = 0xFF;  // the style the terminal is in, FFh not known
  std::string update_;                // the bytes of one update
  std::string entering_;              // what goes before the first screen of a Take
  bool cursor_visible_ = false;
  int cursor_shape_ = 0;  // the DECSCUSR shape last sent, 0 none

  std::string held_text_;  // console text written while the terminal was taken
  std::string lead_;       // a Shift-JIS lead byte waiting for its trail byte
};

class TerminalKeySource : public KeySource {
 public:
  explicit TerminalKeySource(Terminal& terminal)
      : term_(terminal), decoder_(terminal.esc_delay_ms()) {}

  KeyEvent WaitKey() override;
  bool KeyWaiting() override;

 private:
  void CheckSignals();
  // Reads what the terminal has sent (waiting at most timeout_ms, -1 for ever); false when
  // nothing came.
  bool ReadInput(int timeout_ms);
  void FeedKeys(std::string_view bytes);

  Terminal& term_;
  KeyDecoder decoder_;
  std::vector<KeyEvent> decoded_;
  std::deque<KeyEvent> queue_;
};

}  // namespace qiv
