#include "commands/user_command.h"

#include <algorithm>

#include "commands/launch.h"
#include "commands/parent_return.h"
#include "config/macros.h"
#include "screen/line_edit.h"
#include "textutil/textutil.h"

namespace qiv {
namespace {

constexpr std::size_t kCommandMax = 127;

// Keeps the spans inside the first `size` bytes of the text; empty spans go.
void ClampSpans(std::vector<TextSpan>& spans, std::size_t size) {
  for (TextSpan& s : spans) {
    s.end = std::min(s.end, size);
    s.begin = std::min(s.begin, s.end);
  }
  std::erase_if(spans, [](const TextSpan& s) { return s.begin == s.end; });
}

// After an edit, the inserted texts that the user left as they were keep their marks: those in
// the unchanged start of the line where they stood, those in the unchanged end moved with it.
// What the user touched is the user's own text now.
void FollowEdit(std::string_view before, std::string_view after, std::vector<TextSpan>& spans) {
  // The editor trims what it returns; the line before the edit is compared trimmed alike.
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  std::size_t lead = 0;
  while (lead < before.size() && blank(before[lead])) ++lead;
  std::size_t stop = before.size();
  while (stop > lead && blank(before[stop - 1])) --stop;
  const std::string_view b = before.substr(lead, stop - lead);
  std::size_t head = 0;
  while (head < b.size() && head < after.size() && b[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < b.size() - head && tail < after.size() - head &&
         b[b.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<TextSpan> kept;
  for (const TextSpan& s : spans) {
    if (s.begin < lead || s.end > stop) continue;
    const TextSpan t{s.begin - lead, s.end - lead, s.macro};
    if (t.end <= head) {
      kept.push_back(t);
    } else if (t.begin >= b.size() - tail) {
      kept.push_back({t.begin - b.size() + after.size(), t.end - b.size() + after.size(), s.macro});
    }
  }
  spans.swap(kept);
}

}  // namespace

Str255 TitleLogPath(std::string_view path) {
  const PathParts parts = SplitPath(path);
  const std::size_t n = parts.dir.size() + parts.name.size();
  Str255 r(path);
  if (n >= 3 && n <= path.size()) {
    const char last = path[n - 1];
    const bool numbered = (last >= '1' && last <= '9') || last == 'A' || last == 'B';
    if (numbered && path[n - 2] == '_') {
      r = Cat({path.substr(0, n - 2), "%", path.substr(n - 1)});
    } else if (numbered && path[n - 2] == '~') {
      r = Cat({path.substr(0, n - 2), "&", path.substr(n - 1)});
    }
  }
  return r;
}

namespace {

// The command line being built: the text so far and the marks of the bytes each macro inserted.
class Expansion {
 public:
  explicit Expansion(State& st) : st_(st), c_(st.cmd), path_(st.cmd.selected_path.view()) {}

  void Byte(char b) { r_ += b; }

  // `letter` is the macro's letter, for the messages about what it inserted.
  void Apply(Macro m, char letter) {
    letter_ = letter;
    switch (m) {
      case Macro::kNone:
        break;
      case Macro::kPath:
        Insert(path_);
        break;
      case Macro::kDrive:
        Insert(path_.substr(0, 1));
        break;
      case Macro::kDirectory:
        Insert(PathDirPart(path_).view());
        if (!r_.empty() && r_.back() == '\\') {
          r_ = r_.view().substr(0, r_.size() - 1);
          ClampSpans(c_.inserted, r_.size());
        }
        break;
      case Macro::kName:
        Insert(PathNamePart(path_).view());
        break;
      case Macro::kExtension: {
        const Str4 ext = PathExtPart(path_);
        if (ext.size() > 1) Insert(ext.view().substr(1, 3));
        break;
      }
      case Macro::kNoExtension:
        Insert(Cat({PathDirPart(path_).view(), PathNamePart(path_).view()}).view());
        break;
      case Macro::kTitleLog:
        Insert(TitleLogPath(path_).view());
        break;
      case Macro::kLogDir:
        Insert(st_.log_dir.view());
        break;
      case Macro::kConfigFile:
        if (st_.cfg.config_path.view() != ".") Insert(st_.cfg.config_path.view());
        break;
      case Macro::kWait:
        c_.wait_after_run = true;
        break;
      case Macro::kEdit:
        c_.edit_before_run = true;
        break;
      case Macro::kEditCursor:
        c_.edit_cursor = static_cast<int>(r_.size()) + 1;
        break;
      case Macro::kRedrawAll:
        redraw_ = Redraw::kAll;
        break;
      case Macro::kDollar:
        r_ += '$';
        break;
    }
  }

  // CommandLine is the text cut to 127 bytes, and the marks with it.
  // An inserted text that does not fit whole is noted as cut.
  Redraw Finish() {
    c_.command_line = r_.view().substr(0, std::min(r_.size(), kCommandMax));
    for (const TextSpan& t : c_.inserted) {
      if (t.end > kCommandMax && c_.cut_macro == 0) c_.cut_macro = t.macro;
    }
    ClampSpans(c_.inserted, c_.command_line.size());
    return redraw_;
  }

 private:
  void Insert(std::string_view text) {
    const std::size_t begin = r_.size();
    r_ += text;
    if (r_.size() - begin < text.size() && c_.cut_macro == 0) c_.cut_macro = letter_;
    if (r_.size() > begin) c_.inserted.push_back({begin, r_.size(), letter_});
  }

  State& st_;
  CommandRun& c_;
  std::string_view path_;
  Str255 r_;  // every append is cut at 255 bytes
  Redraw redraw_ = Redraw::kNone;
  char letter_ = 0;
};

}  // namespace

Redraw ExpandCommand(State& st) {
  CommandRun& c = st.cmd;
  c.wait_after_run = false;
  c.edit_before_run = false;
  c.edit_cursor = 0;
  c.inserted.clear();
  c.cut_macro = 0;
  Expansion e(st);
  const std::string_view s =
      st.cfg.commands[UserCommandSlot(st.loop.current_action)].command.view();
  for (std::size_t i = 0; i < s.size();) {
    if (i + 1 < s.size() && s[i] == '$') {
      // "$" and a byte that names no macro are both dropped.
      const MacroRow* m = FindMacro(s[i + 1]);
      e.Apply(m != nullptr ? m->macro : Macro::kNone, m != nullptr ? m->letter : char(0));
      i += 2;
    } else {
      e.Byte(s[i]);
      ++i;
    }
  }
  return e.Finish();
}

Redraw RunUserCommand(State& st) {
  CommandRun& c = st.cmd;
  const Settings& set = st.cfg.settings;
  LoopState& l = st.loop;
  c.selected_path.Clear();
  if (!set.split_layout && l.dir_focus) {
    // The directory pane alone has the keys: the selected directory itself.
    const std::string_view log_dir = st.log_dir.view();
    st.logs.selected_dir_path = log_dir.substr(0, log_dir.empty() ? 0 : log_dir.size() - 1);
    c.selected_path = Cat({log_dir, st.dirs.at(l.dir_cursor).name.view()}).view();
  } else if (st.logs.file_count > 0) {
    const LogEntry& e = st.logs.at(l.log_cursor);
    c.selected_path = Cat({st.logs.selected_dir_path.view(), "\\",
                           PrimaryFile(e, set.title_view != 0).name.view()})
                          .view();
  } else {
    c.selected_path = Cat({st.logs.selected_dir_path.view(), "\\"}).view();
  }
  // A "$S" redraws the whole screen after the run, whatever pane has the keys.
  const Redraw asked = ExpandCommand(st);
  if (!set.upper_case_names) c.selected_path = LowerCaseText(c.selected_path.view()).view();

  const std::string_view line = c.command_line.view();
  if (st.start.ReturnInForce() && UpperCaseText(line.substr(0, 4)).view() == "QIV ") {
    ReturnPathToParent(st, c.selected_path.view());
  }
  if (c.cut_macro != 0) {
    // The cut would leave the command a part of a path, another file's maybe: not run.
    SayOnBottomRow(st, TooLongMessage(c.cut_macro));
    return Redraw::kNone;
  }
  if (!c.edit_before_run) return std::max(asked, RunCommandLine(st));
  st.screen.SetAttribute(set.Attr(AttrInputLine));
  st.screen.SetCursorForm(curShow);
  st.screen.ClearLine(st.layout.screen_bottom);
  c.command_line += ' ';
  const Str127 before = c.command_line;
  const std::uint8_t cursor = static_cast<std::uint8_t>(std::min(c.edit_cursor, 255));
  const EditEnd r = LineEdit(st.screen, st.keyboard, 2, st.layout.screen_bottom, 78, cursor,
                             kCommandMax, c.command_line);
  st.screen.SetAttribute(kWhiteAttribute);
  st.screen.SetCursorForm(curHide);
  if (r == EditEnd::kAccepted) {
    FollowEdit(before.view(), c.command_line.view(), c.inserted);
    return std::max(asked, RunCommandLine(st));
  }
  // Cancelled: nothing ran, and only the log pane is drawn again over the edit row ("$S" too).
  return Redraw::kLogPage;
}

}  // namespace qiv
