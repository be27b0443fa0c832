// The calls of PCRE2 that the line patterns make, loaded when the first pattern is compiled.
//
// PCRE2 is about 80 KiB of resident memory in every run, though only --grep compiles a pattern.
// So the program is not linked with it; these definitions of its functions load the library (the
// soname of Debian's package) on the first call and pass each call on. Without it no pattern
// compiles: --grep reports that PCRE2 is missing.
#include <dlfcn.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>

#include "platform/late_library.h"

namespace {

// The library's handle, loaded once for the process (null when it is not installed).
void* Library() {
  static void* const handle = qiv::OpenLateLibrary({"libpcre2-8.so.0", "libpcre2-8.so"}, RTLD_NOW);
  return handle;
}

// The message of a pattern that could not be compiled for want of the library.
int Missing(PCRE2_UCHAR8* buffer, PCRE2_SIZE size) {
  static constexpr char kText[] = "PCRE2 (libpcre2-8-0) is not installed";
  if (size == 0) return PCRE2_ERROR_NOMEMORY;
  const PCRE2_SIZE n = sizeof kText - 1 < size ? sizeof kText - 1 : size - 1;
  std::memcpy(buffer, kText, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

// The functions by their linked names: pcre2.h names them without the code unit width.
QIV_PASS_ON(pcre2_code_8*, pcre2_compile_8,
            (PCRE2_SPTR8 pattern, PCRE2_SIZE length, uint32_t options, int* error,
             PCRE2_SIZE* offset, pcre2_compile_context_8* context),
            (pattern, length, options, error, offset, context),
            (*error = PCRE2_ERROR_INTERNAL, *offset = 0, nullptr))
QIV_PASS_ON(int, pcre2_get_error_message_8, (int error, PCRE2_UCHAR8* buffer, PCRE2_SIZE size),
            (error, buffer, size), Missing(buffer, size))
QIV_PASS_ON(int, pcre2_jit_compile_8, (pcre2_code_8 * code, uint32_t options), (code, options),
            PCRE2_ERROR_JIT_BADOPTION)
QIV_PASS_ON(void, pcre2_code_free_8, (pcre2_code_8 * code), (code), (void)0)
QIV_PASS_ON(pcre2_match_data_8*, pcre2_match_data_create_from_pattern_8,
            (const pcre2_code_8* code, pcre2_general_context_8* context), (code, context), nullptr)
QIV_PASS_ON(void, pcre2_match_data_free_8, (pcre2_match_data_8 * data), (data), (void)0)
QIV_PASS_ON(int, pcre2_match_8,
            (const pcre2_code_8* code, PCRE2_SPTR8 subject, PCRE2_SIZE length, PCRE2_SIZE start,
             uint32_t options, pcre2_match_data_8* data, pcre2_match_context_8* context),
            (code, subject, length, start, options, data, context), PCRE2_ERROR_NOMATCH)
QIV_PASS_ON(PCRE2_SIZE*, pcre2_get_ovector_pointer_8, (pcre2_match_data_8 * data), (data), nullptr)

#undef QIV_PASS_ON
