// Fuzzes the configuration line parsers: arbitrary bytes, split into lines at LF, go through
// ParseConfigLine one by one, and the result is listed by DescribeConfiguration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> env = {
      "LOGS=c:\\log", "SEMI=a;b", "PCT=%LOGS%%", "BIG=" + std::string(255, 'v'), "=odd", "E="};
  std::string_view input(reinterpret_cast<const char*>(data), size);

  qiv::Configuration cfg;
  qiv::ResetSettings(cfg);
  // The first byte chooses whether the command line gave a log directory.
  if (!input.empty() && (input[0] & 1) != 0) cfg.settings.cmd_log_dir = "A:\\LOG";

  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    qiv::ParseConfigLine(input.substr(start, end - start), env, cfg);
    start = end + 1;
  }

  const qiv::Settings& s = cfg.settings;
  for (const qiv::MaskList* m : {&s.file_masks, &s.dir_masks, &s.mesopt_masks}) {
    Check(m->count >= 0 && m->count <= qiv::MaskList::kMax);
  }
  Check(cfg.assoc_count >= 0 && cfg.assoc_count <= 20);
  for (const qiv::Str16& label : cfg.fn_key_labels) Check(label.size() <= 6);
  for (int scan = 0x52; scan < qiv::KeyMap::kScanCodes; ++scan) {
    auto i = static_cast<std::size_t>(scan);
    Check(cfg.keys.normal[i] == qiv::actNone && cfg.keys.shift[i] == qiv::actNone &&
          cfg.keys.ctrl[i] == qiv::actNone);
  }

  std::string listing = qiv::DescribeConfiguration(cfg, input.substr(0, 67));
  Check(listing.find('\0') == std::string::npos);
  return 0;
}
