// The actions of the log pane: the title view, the list mode and the name case toggled, and the
// pane opened and closed.
#include "logpane/logpane.h"

#include "textutil/textutil.h"

namespace qiv {

Redraw ToggleTitleView(State& st) {
  if (st.logs.list_mode != lmConference || st.logs.count <= 0) return Redraw::kNone;
  st.cfg.settings.title_view = st.cfg.settings.title_view ? 0 : 1;
  return Redraw::kLogPage;
}

Redraw ToggleListMode(State& st) {
  ListMode& m = st.logs.requested_list_mode;
  if (m == lmConference) {
    m = lmLibrary;
  } else if (m == lmLibrary) {
    m = lmConference;
  }
  return Redraw::kLogList;
}

Redraw ToggleNameCase(State& st) {
  std::uint8_t& upper = st.cfg.settings.upper_case_names;
  upper = upper ? 0 : 1;
  for (int i = 1; i <= st.logs.count; ++i) {
    Str80& t = st.logs.at(i).title;
    t = upper ? UpperCaseText(t) : LowerCaseText(t);
  }
  return Redraw::kAll;
}

Redraw OpenLogPane(State& st, ListMode mode) {
  st.logs.requested_list_mode = mode;
  st.loop.current_action = actNone;
  st.loop.dir_focus = false;
  st.loop.log_pane_shown = true;
  return Redraw::kLogList;
}

Redraw CloseLogPane(State& st) {
  st.loop.dir_focus = true;
  st.loop.log_pane_shown = false;
  return Redraw::kAll;
}

}  // namespace qiv
