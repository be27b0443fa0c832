#include "control/run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/lint.h"
#include "control/cat.h"
#include "control/first_run.h"
#include "control/host_options.h"
#include "control/key_tester.h"
#include "control/startup.h"
#include "control/system.h"
#include "keyboard/keyboard.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/posix/file_parent_memory.h"
#include "platform/posix/host_process.h"
#include "platform/posix/mount_check.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/posix_launcher.h"
#include "platform/terminal/terminal.h"
#include "platform/write_all.h"
#include "screen/screen.h"
#include "search/grep.h"
#include "search/grep_options.h"

namespace qiv {

namespace {

// ProgramName: the upper-cased base name of the file the program was started as.
std::string ProgramNameFrom(const char* argv0) {
  std::string name = argv0 ? argv0 : "qiv98";
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty()) name = "qiv98";
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The demo archive: beside the binary in a build tree, under share/qiv98 of the prefix when
// installed (PREFIX/bin/qiv98 and PREFIX/share/qiv98/demo). Empty when neither is there.
std::string DemoDir(const HostProcess& host) {
  const std::string& bin = host.binary_dir;
  for (const std::string& dir : {bin + "/demo", bin + "/../share/qiv98/demo"}) {
    if (IsHostDirectory(dir)) return dir;
  }
  return {};
}

// The environment of the programs the commands run: the host's, with this program's own
// directory at the end of PATH when it is not on it, so that a command written as
// "qiv98 --cat $C" finds the qiv98 that runs it (a build tree, an unpacked copy).
std::vector<std::string> ChildEnvironment(const HostProcess& host) {
  std::vector<std::string> env = host.environment;
  const std::string& bin = host.binary_dir;
  auto path = std::find_if(env.begin(), env.end(),
                           [](const std::string& e) { return e.starts_with("PATH="); });
  if (path == env.end()) {
    env.push_back("PATH=/usr/local/bin:/usr/bin:/bin:" + bin);
    return env;
  }
  std::string_view dirs = std::string_view(*path).substr(5);
  while (true) {
    const std::size_t colon = dirs.find(':');
    if (dirs.substr(0, colon) == bin) return env;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  *path += ":" + bin;
  return env;
}

// After the run, the host path of the directory the system ended in, for a shell function that
// follows it (a child cannot change its parent's directory).
void WriteLastDir(PosixDos& dos, const std::string& file) {
  if (file.empty()) return;
  std::optional<Str67> cur = dos.CurrentDir(0);
  // A directory on an image drive has no host directory that outlives the run.
  if (!cur || dos.IsImage(static_cast<char>('A' + dos.CurrentDrive() - 1))) return;
  std::string dos_dir = std::string(1, static_cast<char>('A' + dos.CurrentDrive() - 1)) + ":\\";
  dos_dir += cur->view();
  std::string host = dos.HostPath(dos_dir);
  if (host.empty()) return;
  ReplaceHostFile(file, host + "\n");
}

// The key tester on the same screen, keyboard and exit steps as a run.
int RunKeys(State& st, Terminal& terminal) {
  int status = 0;
  std::string error;
  try {
    st.screen.Start();
    st.exit.Register([&st] { st.screen.Exit(); });
    status = RunKeyTester(st.screen, st.keyboard, terminal);
  } catch (const ProgramExit& e) {
    status = e.code;
  } catch (const RunTimeError& e) {
    status = e.code;
    error = RunTimeErrorLine(e.code, e.what, e.dos_path);
  }
  st.exit.RunAll([](std::exception_ptr) {});
  if (!error.empty()) WriteAll(2, error);
  return status;
}

// Standard output of a host option: status 0, or 29 (write fault) with a message when it cannot
// be written (closed, a full disk, a pipe nobody reads).
int PrintOut(std::string_view text) {
  if (WriteAll(1, text)) return 0;
  WriteAll(2, RunTimeErrorLine(kErrWriteFault, "cannot write to standard output", ""));
  return kErrWriteFault;
}

// QIV98_AMBIGUOUS: "wide" 1, "narrow" 0, anything else -1 (the terminal is asked; --cat and
// --grep, which ask nothing, take that as narrow).
int AmbiguousFromText(std::string_view v) {
  if (v == "wide") return 1;
  if (v == "narrow") return 0;
  return -1;
}

// After a run in a locale that is not UTF-8: what was assumed (the terminal shows UTF-8, which is
// what the browser writes) and how to say so, so that the pager and the other programs of the
// commands show the text too. Empty in a UTF-8 locale.
std::string LocaleNotice(const std::string& codeset, const HostProcess& proc) {
  if (IsUtf8Codeset(codeset)) return {};
  std::string named = "no LANG";
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string v = proc.Env(var);
    if (!v.empty()) {
      named = std::string(var) + "=" + v;
      break;
    }
  }
  const std::string what = codeset.empty() ? "is not installed" : "is " + codeset + ", not UTF-8";
  return "qiv98: the locale (" + named + ") " + what +
         "; the terminal was taken to show UTF-8. If it does, set a UTF-8 locale (such as "
         "export LANG=C.UTF-8 or ja_JP.UTF-8) so that the commands' programs show the text too\n";
}

}  // namespace

int RunProgram(int argc, char** argv) {
  KeepStandardDescriptors();
  const HostProcess proc = ReadHostProcess();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  HostOptions opt = ParseHostOptions(args);
  if (!opt.error.empty()) {
    WriteAll(2, "qiv98: " + opt.error + "\n");
    return 2;
  }
  // QIV98_AMBIGUOUS=wide: the terminal shows East Asian ambiguous characters two columns wide.
  const int ambiguous = AmbiguousFromText(proc.Env("QIV98_AMBIGUOUS"));
  const bool ambiguous_wide = ambiguous > 0;
  if (opt.cat) return CatFiles(opt.cat_files, ambiguous_wide, 1, 2);
  GrepOptions grep;
  GrepIo grep_io;
  if (opt.grep) {
    grep = ParseGrepOptions(opt.grep_args);
    if (!grep.error.empty()) {
      WriteAll(2, "qiv98: " + grep.error + " (qiv98 --grep --help lists the options)\n");
      return 2;
    }
    if (grep.help) return PrintOut(GrepHelpText());
    grep_io.out_is_terminal = ::isatty(1) == 1;
    grep_io.err_is_terminal = ::isatty(2) == 1;
    grep_io.ambiguous_wide = ambiguous_wide;
  }
  if (opt.help) return PrintOut(HostHelpText());
  if (opt.version) return PrintOut("qiv98 " + std::string(kVersion) + "\n");

  std::vector<std::pair<char, std::string>> drives;
  std::vector<std::string> dos_args;
  if (opt.demo) {
    // The demo archive as drive A:, with its own configuration.
    const std::string demo = DemoDir(proc);
    if (demo.empty()) {
      WriteAll(2, "qiv98: the demo is neither beside " + proc.binary_dir +
                      " nor in its ../share/qiv98 (reinstall qiv98)\n");
      return 2;
    }
    drives.emplace_back('A', demo);
    dos_args.push_back("/cA:\\QIV.CFG");
  }
  drives.insert(drives.end(), opt.drives.begin(), opt.drives.end());
  for (const std::string& a : opt.dos_args) dos_args.push_back(Utf8ToSjis(a));

  std::string program_name = ProgramNameFrom(argc > 0 ? argv[0] : nullptr);
  PosixDosConfig dos_config = MakePosixDosConfig(drives, proc.environment, proc.cwd, program_name);
  // A mount that cannot be used ends the run before anything is shown, naming it.
  for (const auto& [letter, root] : dos_config.mounts) {
    if (letter == dos_config.program_drive) continue;
    const MountCheck check = CheckMountPath(root);
    if (check.kind == MountKind::kUnusable) {
      WriteAll(
          2, "qiv98: drive " + std::string(1, letter) + ": " + root + ": " + check.problem + "\n");
      return 2;
    }
  }
  // A mount on an image file reads the image now: a damaged one ends the run before it starts.
  std::string image_error;
  if (!OpenImageMounts(dos_config, &image_error)) {
    WriteAll(2, "qiv98: " + image_error + "\n");
    return 2;
  }
  if (opt.init) {
    if (opt.dos_args.size() > 1) {
      WriteAll(2, "qiv98: --init takes one log directory at most\n");
      return 2;
    }
    InitResult r = InitConfiguration(dos_config, opt.dos_args.empty() ? "" : opt.dos_args[0]);
    WriteAll(r.status == 0 ? 1 : 2, r.message);
    return r.status;
  }
  const std::string no_config_hint = NoConfigurationHint(dos_config);
  PosixDos dos(std::move(dos_config));

  if (opt.host_path) {
    // The path is used after this run: a copy made from an image drive stays.
    dos.KeepImageCopies();
    std::string host = dos.HostPath(dos.FullPath(Utf8ToSjis(*opt.host_path)));
    if (host.empty()) {
      WriteAll(2, "qiv98: " + *opt.host_path + " is not on a mounted drive\n");
      return 1;
    }
    return PrintOut(host + "\n");
  }

  Pc98Memory mem;
  TerminalOptions topt;
  ColourScheme colours = opt.colours;
  if (colours == ColourScheme::kUnset) {
    colours = ColourSchemeFromText(proc.Env("QIV98_COLORS"));
  }
  switch (colours) {
    case ColourScheme::kUnset:
      break;  // the terminal is asked
    case ColourScheme::kTerminal:
      topt.palette = Palette::kTerminal;
      break;
    case ColourScheme::kDark:
      topt.palette = Palette::kDark;
      break;
    case ColourScheme::kLight:
      topt.palette = Palette::kLight;
      break;
    case ColourScheme::kPc98:
      topt.palette = Palette::kPc98;
      break;
  }
  topt.ambiguous_wide = ambiguous;
  topt.esc_delay_ms = static_cast<int>(EscDelayMs(proc.Env("ESCDELAY").c_str()));
  topt.term = proc.Env("TERM");
  // The user's locale, before the terminal makes it UTF-8 for its own output.
  const std::string locale_notice = LocaleNotice(UsersCodeset(), proc);
  Terminal terminal(mem, topt);
  Console console(mem, &terminal.text_sink());
  Screen screen(console);
  TerminalKeySource keys(terminal);
  Keyboard keyboard(keys, mem);
  const std::string parent_file = proc.Env("QIV98_PARENT_MEMORY");
  FileParentMemory parent(parent_file);
  State st(dos, screen, keyboard, parent_file.empty() ? nullptr : &parent);
  PosixLauncher launcher(dos, ChildEnvironment(proc), terminal.signals());
  st.launcher = &launcher;
  st.terminal = &terminal;

  // The oldest exit step: the terminal goes back to the user after everything else.
  st.exit.Register([&terminal] { terminal.Shutdown(); });

  if (opt.keys) {
    const int status = RunKeys(st, terminal);
    WriteAll(2, locale_notice);
    return status;
  }

  RunHooks hooks;
  if (opt.grep) {
    // Without paths the log directory is searched, as a run would resolve it.
    if (!grep.paths.empty()) return RunGrep(dos, grep, {}, grep_io);
    hooks.after_log_dir = [&dos, &grep, &grep_io](State& s) {
      std::string dir = s.log_dir.str();
      if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
      return RunGrep(dos, grep, {dir}, grep_io);
    };
  }
  hooks.print_config = opt.print_config;
  // The listing begins with what each drive is mounted on.
  hooks.print = [&dos](std::string_view text) {
    if (!WriteAll(1, dos.DescribeDrives() + std::string(text)))
      throw RunTimeError{kErrWriteFault, "cannot write to standard output", ""};
  };
  hooks.check_config = opt.check_config;
  // The findings name the file by its host path, where an editor finds it; --check-config
  // lists them on standard output, --print-config beside its listing on standard error.
  hooks.findings = [&dos, &opt](const std::vector<ConfigFinding>& findings,
                                std::string_view dos_path) {
    std::string file = dos.HostPath(dos_path);
    if (file.empty()) file = SjisToUtf8(dos_path);
    const int fd = opt.check_config ? 1 : 2;
    if (findings.empty()) {
      if (opt.check_config) WriteAll(fd, file + ": every line is read as written\n");
      return;
    }
    WriteAll(fd, FormatFindings(findings, file));
  };
  hooks.no_config = [&no_config_hint] { WriteAll(2, no_config_hint); };
  int status = RunSystem(st, dos_args, hooks);
  WriteLastDir(dos, proc.Env("QIV98_LAST_DIR_FILE"));
  if (!opt.print_config && !opt.check_config && !opt.grep) WriteAll(2, locale_notice);
  return status;
}

}  // namespace qiv
