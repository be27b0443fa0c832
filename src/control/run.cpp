#include "control/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/posix/host_file.h"
#include "platform/posix/mount_check.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/posix_launcher.h"
#include "platform/terminal/terminal.h"
#include "platform/write_all.h"
#include "screen/screen.h"

extern char** environ;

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

std::string HostCwd() {
  std::vector<char> buf(PATH_MAX + 1);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return buf.data();
}

// The directory of the running binary.
std::string BinaryDir() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string p(buf.data(), static_cast<std::size_t>(n));
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The demo archive: beside the binary in a build tree, under share/qiv98 of the prefix when
// installed (PREFIX/bin/qiv98 and PREFIX/share/qiv98/demo). Empty when neither is there.
std::string DemoDir() {
  const std::string bin = BinaryDir();
  for (const std::string& dir : {bin + "/demo", bin + "/../share/qiv98/demo"}) {
    if (IsDir(dir)) return dir;
  }
  return {};
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// The environment of the programs the commands run: the host's, with this program's own
// directory at the end of PATH when it is not on it, so that a command written as
// "qiv98 --cat $C" finds the qiv98 that runs it (a build tree, an unpacked copy).
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env = HostEnvironment();
  const std::string bin = BinaryDir();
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

const char* Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// After the run, the host path of the directory the system ended in, for a shell function that
// follows it (a child cannot change its parent's directory).
void WriteLastDir(PosixDos& dos) {
  const char* file = Getenv("QIV98_LAST_DIR_FILE");
  if (!file) return;
  std::optional<Str67> cur = dos.CurrentDir(0);
  // A directory on an image drive has no host directory that outlives the run.
  if (!cur || dos.IsImage(static_cast<char>('A' + dos.CurrentDrive() - 1))) return;
  std::string dos_dir = std::string(1, static_cast<char>('A' + dos.CurrentDrive() - 1)) + ":\\";
  dos_dir += cur->view();
  std::string host = dos.HostPath(dos_dir);
  if (host.empty()) return;
  int fd = OpenRegularFile(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  WriteAll(fd, host + "\n");
  ::close(fd);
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

// A standard descriptor that the caller left closed is opened on /dev/null for reading only: no
// file the run opens later takes its number, and a write to it still fails as it would have.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = ::open("/dev/null", O_RDONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
}

// QIV98_AMBIGUOUS: "wide" 1, "narrow" 0, anything else -1 (the terminal is asked; --cat, which
// asks nothing, takes that as narrow).
int AmbiguousFromText(const char* v) {
  if (v == nullptr) return -1;
  const std::string_view t = v;
  if (t == "wide") return 1;
  if (t == "narrow") return 0;
  return -1;
}

// After a run in a locale that is not UTF-8: what was assumed (the terminal shows UTF-8, which is
// what the browser writes) and how to say so, so that the pager and the other programs of the
// commands show the text too. Empty in a UTF-8 locale.
std::string LocaleNotice(const std::string& codeset) {
  if (IsUtf8Codeset(codeset)) return {};
  std::string named = "no LANG";
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* v = Getenv(var)) {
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
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  HostOptions opt = ParseHostOptions(args);
  if (!opt.error.empty()) {
    WriteAll(2, "qiv98: " + opt.error + "\n");
    return 2;
  }
  if (opt.cat) {
    return CatFiles(opt.cat_files, AmbiguousFromText(Getenv("QIV98_AMBIGUOUS")) > 0, 1, 2);
  }
  if (opt.help) return PrintOut(HostHelpText());
  if (opt.version) return PrintOut("qiv98 " + std::string(kVersion) + "\n");

  std::vector<std::pair<char, std::string>> drives;
  std::vector<std::string> dos_args;
  if (opt.demo) {
    // The demo archive as drive A:, with its own configuration.
    const std::string demo = DemoDir();
    if (demo.empty()) {
      WriteAll(2, "qiv98: the demo is neither beside " + BinaryDir() +
                      " nor in its ../share/qiv98 (reinstall qiv98)\n");
      return 2;
    }
    drives.emplace_back('A', demo);
    dos_args.push_back("/cA:\\QIV.CFG");
  }
  drives.insert(drives.end(), opt.drives.begin(), opt.drives.end());
  for (const std::string& a : opt.dos_args) dos_args.push_back(Utf8ToSjis(a));

  std::string program_name = ProgramNameFrom(argc > 0 ? argv[0] : nullptr);
  PosixDosConfig dos_config =
      MakePosixDosConfig(drives, HostEnvironment(), HostCwd(), program_name);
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
    const char* env_colours = Getenv("QIV98_COLORS");
    colours = ColourSchemeFromText(env_colours ? env_colours : "");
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
  topt.ambiguous_wide = AmbiguousFromText(Getenv("QIV98_AMBIGUOUS"));
  // The user's locale, before the terminal makes it UTF-8 for its own output.
  const std::string locale_notice = LocaleNotice(UsersCodeset());
  Terminal terminal(mem, topt);
  Console console(mem, &terminal.text_sink());
  Screen screen(console);
  TerminalKeySource keys(terminal);
  Keyboard keyboard(keys, mem);
  const char* parent_file = Getenv("QIV98_PARENT_MEMORY");
  FileParentMemory parent(parent_file ? parent_file : "");
  State st(dos, screen, keyboard, parent_file ? &parent : nullptr);
  PosixLauncher launcher(dos, ChildEnvironment(), terminal.signals());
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
  WriteLastDir(dos);
  if (!opt.print_config && !opt.check_config) WriteAll(2, locale_notice);
  return status;
}

}  // namespace qiv
