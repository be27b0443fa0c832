// The starter configuration that qiv98 --init writes (the same text as the example
// configuration installed under share/doc/qiv98/examples/qiv98.cfg).
#include "control/first_run.h"

namespace qiv {

namespace {

// The text is one raw string, so its backslashes, quotes and parentheses stand exactly as they
// appear in the written file, and it runs to the closing delimiter that carries the CFG tag.
// Several parts depend on each other. A user command bound in the key or function-key lines, such
// as &V, &T or &0, needs its own line in the user-command section. The association rules are tried
// from the top, so <*.*> has to stay last, or it would take the files meant for the rules after
// it. The commented LOGDIR example has to keep the exact spelling of kLogDirExample.
constexpr std::string_view kStarter =
    R"CFG(; qiv98.cfg -- a starter configuration for qiv98 (see qiv98.cfg(5): man 5 qiv98.cfg).
;
; qiv98 looks for QIV98.CFG, then QIV.CFG, in the current directory and then in its program
; drive Z: (~/.config/qiv98). This file may be written in UTF-8 or in Shift-JIS. qiv98 reads only
; the lines between the line "!QIVF" and the line "*!"; a ";" starts a comment anywhere on a
; line, so a value can never hold one. %NAME% is replaced by the environment variable NAME.
; "qiv98 --check-config" lists every line that is ignored or may be misread.

!QIVF
; ---- The log directory and what is listed --------------------------------------------------
; LOGDIR is a DOS path. Mount the disk that holds your archive first, for example with
; QIV98_DRIVE_A=~/pc98 in your environment, then name its log directory here. Without a
; LOGDIR line (and without one on the command line) qiv98 browses the root of the drive it
; starts on: C:, the current directory.
; LOGDIR A:\LOG
DMASK *.*                      ; every directory of the log directory
FMASK *.TXT *.DOC *.LZH *      ; plain files listed: texts, documents, archives, no extension
MESOPT *.MES *.LOG             ; also listed after the conferences: mail and chat logs

; ---- Display options: O + letter + 1 (on) or 0 (off) ----------------------------------------
OS 1                           ; sort the directories by name
OT 1                           ; the "." entry (the log directory itself) first
OG 0                           ; names in lower case (G toggles at run time)
OJ 0                           ; plain files in the order of the FMASK patterns
OH 1                           ; show the function-key labels on the bottom line
OM 1                           ; round frame corners
OP 1                           ; status line: the files of the entry under the cursor
OL 0                           ; message logs first (L toggles the title logs)
OD 0                           ; 1: directories above the logs, both on screen
OW 0                           ; rows of the directory pane: 0 fits them to the list
; Colours: A + letter + colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
; 6 yellow, 7 white) + 256 blink, 512 reverse, 1024 underline. For example the directory
; cursor as yellow underlined: AB 6+1024

; ---- Keys: [key] normal SHIFT CTRL (action codes #A..#_, user commands &0..&Z) -----------
[UP]   #E #^ #A                ; up; SHIFT: fast; CTRL: the log list even from the directories
[DOWN] #X #_ #F                ; down
[<--]  #S #<                   ; left (in the log list: the page before)
[-->]  #D #>                   ; right (in the log list: the next page)
[RLUP] #R #K                   ; Page Down: the next page
[RLDN] #C #J                   ; Page Up: the page before
[CLR]  #/                      ; Home: redraw (the list is read again)
[HELP] #U                      ; End: the command menu
[RET]  #M #N                   ; Enter: open the directory, or the file by the rules below
[SPC]  #N #M                   ; Space: the other way of opening
[TAB]  #Y                      ; conferences / libraries
[ESC]  #P                      ; back to the directories, or quit
[Q]    #Q                      ; quit and stay in the directory shown
[L]    #L                      ; message logs / title logs
[G]    #G                      ; upper / lower case names
[U]    #U                      ; the command menu
[W]    #W                      ; fewer rows for the directories
[Z]    #Z                      ; more rows
[I]    #I                      ; rows fitted to the list
[1]    #@ #!                   ; SHIFT+1 ("!"): a shell
[V]    &V                      ; view the file under the cursor
[T]    &T                      ; view its title log
[H]    &H                      ; hex dump of the file
[F]    &F &G                   ; search this host, SHIFT+F the whole archive
[P]    &0                      ; hand the path to the program that started qiv98

; ---- Function keys: [Fnn] action 'LABEL' (F11..F20 are SHIFT+F1..F10; 6 bytes a label) -------
[F01] #M 'OPEN'
[F02] #L 'TITLE'
[F03] #Y 'LIST'
[F04] #G 'CASE'
[F05] #U 'MENU'
[F06] &V 'VIEW'
[F07] &T 'TLOG'
[F08] &0 'PICK'
[F09] #! 'SHELL'
[F10] #P 'QUIT'
[F11] #N 'OPEN2'
[F20] #Q 'STAY'

; ---- User commands: &key command $[comment --------------------------------------------------
; $C the selected path, $P its directory, $N its name, $T the title log, $L the log directory,
; $K wait for a key after the command, $E edit the line before it runs, $_ the cursor there.
; Paths are handed to the shell quoted; "qiv98 --cat" turns Shift-JIS logs into UTF-8 text,
; and LESSCHARSET=utf-8 has less show it whatever the locale.
&0 QIV $C $[hand the path back to the parent program (/r)
&V qiv98 --cat $C | LESSCHARSET=utf-8 less $[view the log
&T qiv98 --cat $T | LESSCHARSET=utf-8 less $[view its title log
&F qiv98 --grep --titles --color=always -F -e $_ $P 2>&1 | LESSCHARSET=utf-8 less -R$E $[search this host
&G qiv98 --grep --titles --color=always -F -e $_ $L 2>&1 | LESSCHARSET=utf-8 less -R$E $[search every log
&W wc $C$K $[lines, words and bytes
&H od -A x -t x1z $C | less $[hex dump
&D ls -l $P$K $[list the directory
&A lha l $C || type lha >/dev/null 2>&1 || echo "lha is missing: apt install lhasa"$K $[list an LZH archive
&E $_$E $C $[type a command to run on the file

; ---- Associations: <pattern> Enter-action Space-action (the first rule that fits wins) -------
<*.>   &V &H                   ; captures without extension: view / hex dump
<*.TXT> &V &H                  ; text files
<*.LOG> &V &H                  ; chat logs
<*.MES> &V &H                  ; mail
<*.LZH> &A &H                  ; LZH archives: list them with lha
<.>    &D &D                   ; a directory without files: list it
<*.*>  &V &H                   ; anything else
*!
)CFG";

// The commented LOGDIR line that a log directory given to --init replaces.
constexpr std::string_view kLogDirExample = "; LOGDIR A:\\LOG\n";

}  // namespace

// Builds the text by copying the starter and swapping one line, so the rest of the configuration
// is the same with or without a directory. An empty log_dir leaves the LOGDIR example commented
// out, and by the text's own account qiv98 then browses the root of the drive it starts on. A
// directory is put in byte for byte, with no quoting, conversion or check here. The caller
// therefore passes a DOS path in the encoding the file is to have, without a line break and
// without ";", which would start a comment.
std::string StarterConfiguration(std::string_view log_dir) {
  // The constant is only a view of static text, so the edit below needs a string of its own, and
  // each call starts again from the unchanged starter.
  std::string text(kStarter);
  if (!log_dir.empty()) {
    // The search compares bytes, including the single spaces and the line end. The earlier line
    // that begins "; LOGDIR is a DOS path" does not match, because it differs right after "LOGDIR
    // ". If the example in the starter is reworded without changing kLogDirExample, nothing is
    // found, and the text is returned with the example still commented out and the given directory
    // missing from it.
    const std::size_t at = text.find(kLogDirExample);
    if (at != std::string::npos) {
      // The pattern takes in the line end, so the replacement has to bring its own, or the DMASK
      // line would be joined to the directory. Dropping the leading "; " is what makes the setting
      // active. With B:\PC the 16 bytes of the example become the 13 bytes of "LOGDIR B:\PC" and
      // its line end, and the text after it moves up.
      text.replace(at, kLogDirExample.size(), "LOGDIR " + std::string(log_dir) + "\n");
    }
  }
  // Returned by value, so the result stays valid on its own and the caller may change it.
  return text;
}

}  // namespace qiv
