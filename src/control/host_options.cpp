#include "control/host_options.h"

#include <string_view>

namespace qiv {

HostOptions ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  for (const std::string& a : args) {
    std::string_view v = a;
    if (o.cat) {
      o.cat_files.push_back(a);
    } else if (v == "--cat") {
      o.cat = true;
    } else if (v.starts_with("--drive=")) {
      std::string_view mount = v.substr(8);
      char letter = mount.empty() ? '\0' : mount[0];
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (mount.size() < 3 || letter < 'A' || letter > 'Z' || mount[1] != ':') {
        o.error = "--drive takes L:DIR, a drive letter, a colon and a host directory";
        continue;
      }
      o.drives.emplace_back(letter, std::string(mount.substr(2)));
    } else if (v == "--demo") {
      o.demo = true;
    } else if (v == "--help") {
      o.help = true;
    } else if (v == "--version") {
      o.version = true;
    } else if (v == "--print-config") {
      o.print_config = true;
    } else if (v == "--keys") {
      o.keys = true;
    } else if (v.starts_with("--host-path=")) {
      o.host_path = std::string(v.substr(12));
    } else {
      o.dos_args.push_back(a);
    }
  }
  return o;
}

std::string HostHelpText() {
  return "Usage: qiv98 [host options] [LOGDIR] [/cCFGFILE] [/rSEG:OFS]\n"
         "Browse the capture logs of a PC-98 BBS communication program.\n"
         "\n"
         "Host options:\n"
         "  --drive=L:DIR      mount host directory DIR as DOS drive L: (repeatable;\n"
         "                     also QIV98_DRIVE_L=DIR). Without mounts C: is the\n"
         "                     current directory.\n"
         "  --demo             browse the demo archive shipped with qiv98\n"
         "  --print-config     show the configuration as a run would read it, then exit\n"
         "  --keys             show what each key sends (for writing key bindings)\n"
         "  --host-path=PATH   print the host path of a DOS path, then exit\n"
         "  --cat FILE...      write PC-98 (Shift-JIS) text files as UTF-8, as the\n"
         "                     screen shows them, e.g. for a pager: qiv98 --cat F | less\n"
         "  --version          print the version\n"
         "  --help             this text\n"
         "\n"
         "DOS-style arguments (as on the PC-98): qiv98 /? shows them.\n";
}

}  // namespace qiv
