#include "control/run.h"

#include <algorithm>
#include <map>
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
#include "platform/archive/archive_drive.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/host_env.h"
#include "platform/posix/file_parent_memory.h"
#include "platform/posix/host_path_args.h"
#include "platform/posix/host_process.h"
#include "platform/posix/mount_check.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/posix_launcher.h"
#include "platform/terminal/terminal.h"
#include "platform/write_all.h"
#include "screen/screen.h"
#include "search/grep.h"
#include "search/grep_options.h"
#include "search/index.h"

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
// "qiv98 --cat $C" finds the qiv98 that runs it (a build tree, an unpacked copy); and the run's
// drives as QIV98_DRIVE_L, so that "qiv98 --grep WORD $P" names its hits by the same drives.
std::vector<std::string> ChildEnvironment(const HostProcess& host,
                                          const std::map<char, std::string>& mounts) {
  std::vector<std::string> env = host.environment;
  for (const std::string& m : MountEnvironment(mounts)) {
    const std::string name = m.substr(0, m.find('=') + 1);
    std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name); });
    env.push_back(m);
  }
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
  const std::string host = dos.HostPath(dos_dir).value_or("");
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
    const StatusOr<int> tested = RunKeyTester(st.screen, st.keyboard, terminal);
    status = tested.ok() ? *tested : tested.status().code();
    if (!tested.ok()) error = RunTimeErrorLine(status, tested.status().message(), "");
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

// An error of the start-up: its message on standard error, its code the exit status.
int Report(const Status& s) {
  WriteAll(2, "qiv98: " + s.message() + "\n");
  return s.code();
}

// QIV98_AMBIGUOUS: "wide" 1, "narrow" 0, anything else -1 (the terminal is asked; --cat and
// --grep, which ask nothing, take that as narrow).
int Ambiguous(const HostProcess& proc) {
  const std::string v = proc.Env("QIV98_AMBIGUOUS");
  if (v == "wide") return 1;
  if (v == "narrow") return 0;
  return -1;
}
bool AmbiguousWide(const HostProcess& proc) {
  return Ambiguous(proc) > 0;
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

// The modes that do their one thing without drives, a terminal or a configuration.
struct OneShotMode {
  bool HostOptions::*on;
  int (*run)(const HostProcess& proc, const HostOptions& opt);
};
constexpr OneShotMode kOneShotModes[] = {
    {&HostOptions::cat,
     [](const HostProcess& proc, const HostOptions& opt) {
       return CatFiles(opt.cat_files, AmbiguousWide(proc), 1, 2);
     }},
    {&HostOptions::help,
     [](const HostProcess&, const HostOptions&) { return PrintOut(HostHelpText()); }},
    {&HostOptions::version,
     [](const HostProcess&, const HostOptions&) {
       return PrintOut("qiv98 " + std::string(kVersion) + "\n");
     }},
};

// The drives of the run and the DOS-style arguments: the demo archive as A: (with its own
// configuration) when asked for, then the user's mounts, each checked, and the images read.
// libarchive starts loading as soon as a mount is seen to be an archive.
StatusOr<PosixDosConfig> MountDrives(const HostProcess& proc, const HostOptions& opt,
                                     const std::string& program_name,
                                     std::vector<std::string>& dos_args,
                                     ArchiveLibraryLoad& archive_library) {
  std::vector<std::pair<char, std::string>> drives;
  if (opt.demo) {
    const std::string demo = DemoDir(proc);
    if (demo.empty()) {
      return Status::Error(2, "the demo is neither beside " + proc.binary_dir +
                                  " nor in its ../share/qiv98 (reinstall qiv98)");
    }
    drives.emplace_back('A', demo);
    dos_args.push_back("/cA:\\QIV.CFG");
  }
  drives.insert(drives.end(), opt.drives.begin(), opt.drives.end());
  for (const std::string& a : opt.dos_args) dos_args.push_back(Utf8ToSjis(a));

  StatusOr<PosixDosConfig> made =
      MakePosixDosConfig(drives, proc.environment, proc.cwd, program_name);
  if (!made.ok()) return Status::Error(2, made.status().message());
  PosixDosConfig& cfg = *made;
  // A mount that cannot be used ends the run before anything is shown, naming it (and the
  // drives file that mounted it).
  for (const auto& [letter, root] : cfg.mounts) {
    if (letter == cfg.program_drive) continue;
    const StatusOr<MountCheck> check = CheckMountPath(root);
    if (!check.ok()) {
      std::string where;
      if (cfg.from_drives_file.contains(letter)) where = " (mounted by " + cfg.drives_file + ")";
      return Status::Error(2, "drive " + std::string(1, letter) + ": " + root + ": " +
                                  check.status().message() + where);
    }
    if (check->kind == MountKind::kArchive) archive_library.Start();
  }
  // A mount on an image file reads the image now: a damaged one ends the run before it starts.
  Status images = OpenImageMounts(cfg);
  archive_library.Join();
  if (!images.ok()) return images;
  return made;
}

// --init [LOGDIR]: the starter configuration.
int RunInit(const PosixDosConfig& cfg, const HostOptions& opt) {
  if (opt.dos_args.size() > 1)
    return Report(Status::Error(2, "--init takes one log directory at most"));
  const StatusOr<std::string> r =
      InitConfiguration(cfg, opt.dos_args.empty() ? "" : opt.dos_args[0]);
  if (!r.ok()) return Report(r.status());
  WriteAll(1, *r);
  return 0;
}

// --host-path=DOSPATH: the host path of a DOS path, for the picker.
// A copy that cannot be made is an error (status 1), never a path to nothing; with -0 the path
// ends with a 0 byte.
int PrintHostPath(PosixDos& dos, const std::string& dos_path, bool null) {
  // The path is used after this run: a copy made from an image drive stays.
  dos.KeepImageCopies();
  const StatusOr<std::string> host = dos.HostPath(dos.FullPath(Utf8ToSjis(dos_path)));
  if (!host.ok()) return Report(Status::Error(1, host.status().message()));
  if (host->empty()) return Report(Status::Error(1, dos_path + " is not on a mounted drive"));
  return PrintOut(*host + (null ? std::string(1, '\0') : std::string("\n")));
}

// What --print-config and --check-config do with the file read and its findings.
RunHooks ListingHooks(PosixDos& dos, const HostOptions& opt, const std::string& no_config_hint) {
  RunHooks hooks;
  hooks.print_config = opt.print_config;
  // The listing begins with what each drive is mounted on.
  hooks.print = [&dos](std::string_view text) {
    if (WriteAll(1, dos.DescribeDrives() + std::string(text))) return Status();
    return Status::Error(kErrWriteFault, "cannot write to standard output");
  };
  hooks.check_config = opt.check_config;
  // The findings name the file by its host path, where an editor finds it; --check-config
  // lists them on standard output, --print-config beside its listing on standard error.
  hooks.findings = [&dos, check = opt.check_config](const std::vector<ConfigFinding>& findings,
                                                    std::string_view dos_path) {
    std::string file = dos.HostPath(dos_path).value_or("");
    if (file.empty()) file = SjisToUtf8(dos_path);
    const int fd = check ? 1 : 2;
    if (findings.empty()) {
      if (check) WriteAll(fd, file + ": every line is read as written\n");
      return;
    }
    WriteAll(fd, FormatFindings(findings, file));
  };
  hooks.no_config = [no_config_hint] { WriteAll(2, no_config_hint); };
  hooks.after_usage = [&dos](const State& st) {
    WriteAll(2, UnmountedLogDriveHint(dos.config(), st.log_dir.view()));
  };
  return hooks;
}

// --grep: what it searches for, and how its output is shown.
struct GrepRun {
  GrepOptions options;
  GrepIo io;
  IndexPlace place;          // the index's databases
  bool build_index = false;  // --index: make the index of the paths instead
  int index_jobs = 0;
};

// The search or the index build over the paths given, else over `defaults` (the log directory).
int RunSearch(PosixDos& dos, const GrepRun& g, const std::vector<std::string>& defaults) {
  if (!g.build_index) return RunGrep(dos, g.options, defaults, g.io);
  std::vector<std::string> paths;
  for (const std::string& p : g.options.paths) paths.push_back(Utf8ToSjis(p));
  if (paths.empty()) paths = defaults;
  return BuildIndex(dos, paths, g.place, g.index_jobs, g.io.ambiguous_wide, 1, 2);
}

// The browser itself (and --keys, --print-config, --check-config, --grep): the terminal and the
// PC-98 over it, the parent's memory, the launcher, one State, and the run.
int RunBrowser(const HostProcess& proc, const HostOptions& opt, PosixDos& dos,
               const std::vector<std::string>& dos_args, const std::string& no_config_hint,
               const std::optional<GrepRun>& grep, const std::map<char, std::string>& mounts) {
  Pc98Memory mem;
  TerminalOptions topt;
  topt.palette = opt.colours ? opt.colours : PaletteFromText(proc.Env("QIV98_COLORS"));
  topt.ambiguous_wide = Ambiguous(proc);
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
  PosixLauncher launcher(dos, ChildEnvironment(proc, mounts), terminal.signals());
  st.launcher = &launcher;
  st.terminal = &terminal;

  // The oldest exit step: the terminal goes back to the user after everything else.
  st.exit.Register([&terminal] { terminal.Shutdown(); });

  if (opt.keys) {
    const int status = RunKeys(st, terminal);
    WriteAll(2, locale_notice);
    return status;
  }
  RunHooks hooks = ListingHooks(dos, opt, no_config_hint);
  if (grep) {
    // Without paths the log directory is searched, as a run would resolve it.
    if (!grep->options.paths.empty()) return RunSearch(dos, *grep, {});
    hooks.after_log_dir = [&dos, &grep](State& s) {
      std::string dir = s.log_dir.str();
      if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
      return RunSearch(dos, *grep, {dir});
    };
  }
  const int status = RunSystem(st, dos_args, hooks);
  WriteLastDir(dos, proc.Env("QIV98_LAST_DIR_FILE"));
  if (!opt.print_config && !opt.check_config && !grep) WriteAll(2, locale_notice);
  return status;
}

// --grep: what is searched and how (`grep` set), or the exit status when the run ends here (a
// malformed option, the help text).
std::optional<int> PrepareGrep(const HostProcess& proc, const HostOptions& opt,
                               std::optional<GrepRun>& grep) {
  if (opt.grep) {
    grep.emplace();
    grep->options = ParseGrepOptions(opt.grep_args);
    if (!grep->options.error.empty()) {
      return Report(
          Status::Error(2, grep->options.error + " (qiv98 --grep --help lists the options)"));
    }
    if (grep->options.help) return PrintOut(GrepHelpText());
    grep->io.out_is_terminal = IsHostTerminal(1);
    grep->io.err_is_terminal = IsHostTerminal(2);
    grep->io.ambiguous_wide = AmbiguousWide(proc);
  }
  return std::nullopt;
}

// --index: the search index to make or bring up to date, likewise.
std::optional<int> PrepareIndex(const HostProcess& proc, const HostOptions& opt,
                                std::optional<GrepRun>& grep) {
  if (opt.index) {
    const IndexOptions io = ParseIndexOptions(opt.index_args);
    if (!io.error.empty()) return Report(Status::Error(2, io.error));
    if (io.help) {
      return PrintOut(
          "Usage: qiv98 [--drive=L:DIR]... --index [-j N] [DOSPATH...]\n"
          "Makes or updates the search index of the capture files under the log directory (or\n"
          "each DOSPATH), one database a directory in $XDG_CACHE_HOME/qiv98; a directory whose\n"
          "files kept their sizes and times keeps its database. qiv98 --grep -F uses it while\n"
          "it is fresh for every file searched, and scans otherwise (or with --no-index).\n");
    }
    grep.emplace();
    grep->build_index = true;
    grep->options.paths = io.paths;
    grep->index_jobs = io.jobs;
    grep->io.ambiguous_wide = AmbiguousWide(proc);
  }
  return std::nullopt;
}

// --grep or --index, and where the index lives.
std::optional<int> PrepareSearch(const HostProcess& proc, const HostOptions& opt,
                                 std::optional<GrepRun>& grep) {
  if (std::optional<int> ended = PrepareGrep(proc, opt, grep)) return ended;
  if (std::optional<int> ended = PrepareIndex(proc, opt, grep)) return ended;
  if (grep) {
    grep->place.dir = UserCacheDirectory(proc.environment);  // where the index lives
    grep->io.index = &grep->place;
  }
  return std::nullopt;
}

// What the search needs of the drives: the host paths it was given mounted, and the name of
// each drive (a database serves the drive it was made from: the drive's mount names it).
void SearchDrives(PosixDosConfig& cfg, GrepRun& grep) {
  MountGrepHostPaths(cfg, grep.options.paths);
  grep.place.drive_identity = [mounts = cfg.mounts](char letter) {
    auto it = mounts.find(letter);
    return it == mounts.end() ? std::string() : it->second;
  };
}

}  // namespace

int RunProgram(int argc, char** argv) {
  KeepStandardDescriptors();
  const HostProcess proc = ReadHostProcess();
  ReadLocalZoneOnce();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const StatusOr<HostOptions> parsed = ParseHostOptions(args);
  if (!parsed.ok()) return Report(parsed.status());
  const HostOptions& opt = *parsed;
  // --cat and --grep take every word after them, so at most one of them is given.
  std::optional<GrepRun> grep;
  if (std::optional<int> ended = PrepareSearch(proc, opt, grep)) return *ended;
  for (const OneShotMode& mode : kOneShotModes) {
    if (opt.*mode.on) return mode.run(proc, opt);
  }

  std::vector<std::string> dos_args;
  ArchiveLibraryLoad archive_library;
  StatusOr<PosixDosConfig> cfg = MountDrives(
      proc, opt, ProgramNameFrom(argc > 0 ? argv[0] : nullptr), dos_args, archive_library);
  if (!cfg.ok()) return Report(cfg.status());
  if (opt.init) return RunInit(*cfg, opt);
  const std::string no_config_hint = NoConfigurationHint(*cfg);
  if (grep) SearchDrives(*cfg, *grep);
  // The drives the user mounted, which the commands' own qiv98 sees too (not the program drive,
  // nor C: while it is the working directory, which is each program's own).
  std::map<char, std::string> user_mounts = cfg->mounts;
  user_mounts.erase(cfg->program_drive);
  if (cfg->working_dir_drive != 0) user_mounts.erase(cfg->working_dir_drive);
  PosixDos dos(std::move(*cfg));
  if (opt.host_path) return PrintHostPath(dos, *opt.host_path, opt.null);
  if (grep) grep->options.paths = GrepDosPaths(dos, user_mounts, grep->options.paths);
  return RunBrowser(proc, opt, dos, dos_args, no_config_hint, grep, user_mounts);
}

}  // namespace qiv
