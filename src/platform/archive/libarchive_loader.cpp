// The calls of libarchive that the archive drives make, loaded when a mount is found to be an
// archive (ArchiveLibraryLoad, on a thread of its own) or else on the first call.
//
// libarchive brings libxml2, ICU (and with it a shared C++ run-time), nettle and the compression
// libraries along: about 2.5 MiB of resident memory in every run, though most runs mount no
// archive. So the program is not linked with it; these definitions of its functions load the
// library (the one soname of Debian's package) on the first call and pass each call on. Without
// it, an archive cannot be opened (archive_read_new gives none) and nothing else changes.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/archive/archive_drive.h"
#include "platform/late_library.h"
#include "platform/spare_thread.h"

namespace {

// The library's handle, loaded once for the process (null when it is not installed).
void* Library() {
  static void* const handle =
      qiv::OpenLateLibrary({"libarchive.so.13", "libarchive.so"}, RTLD_LAZY);
  return handle;
}

// Whether a loading begun by ArchiveLibraryLoad is under way: set before its thread starts,
// cleared once the handle is made.
std::atomic<bool>& Loading() {
  static std::atomic<bool> loading{false};
  return loading;
}

}  // namespace

QIV_PASS_ON(struct archive*, archive_read_new, (void), (), nullptr)
QIV_PASS_ON(int, archive_read_free, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_filter_all, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_format_gnutar, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_format_iso9660, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_format_lha, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_format_tar, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_support_format_zip, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_set_format_option,
            (struct archive * a, const char* m, const char* o, const char* v), (a, m, o, v),
            ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_set_callback_data, (struct archive * a, void* d), (a, d),
            ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_set_read_callback, (struct archive * a, archive_read_callback* f),
            (a, f), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_set_seek_callback, (struct archive * a, archive_seek_callback* f),
            (a, f), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_set_skip_callback, (struct archive * a, archive_skip_callback* f),
            (a, f), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_open1, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_read_next_header, (struct archive * a, struct archive_entry** e), (a, e),
            ARCHIVE_FATAL)
QIV_PASS_ON(la_ssize_t, archive_read_data, (struct archive * a, void* buf, size_t n), (a, buf, n),
            ARCHIVE_FATAL)
QIV_PASS_ON(la_int64_t, archive_read_header_position, (struct archive * a), (a), ARCHIVE_FATAL)
QIV_PASS_ON(int, archive_filter_count, (struct archive * a), (a), 0)
QIV_PASS_ON(int, archive_version_number, (void), (), 0)
QIV_PASS_ON(int, archive_format, (struct archive * a), (a), 0)
QIV_PASS_ON(const char*, archive_format_name, (struct archive * a), (a), "")
QIV_PASS_ON(const char*, archive_error_string, (struct archive * a), (a),
            "libarchive (libarchive13) is not installed")
QIV_PASS_ON(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e), 0)
QIV_PASS_ON(int, archive_entry_is_encrypted, (struct archive_entry * e), (e), 0)
QIV_PASS_ON(time_t, archive_entry_mtime, (struct archive_entry * e), (e), 0)
QIV_PASS_ON(int, archive_entry_mtime_is_set, (struct archive_entry * e), (e), 0)
QIV_PASS_ON(const char*, archive_entry_pathname, (struct archive_entry * e), (e), nullptr)
QIV_PASS_ON(const wchar_t*, archive_entry_pathname_w, (struct archive_entry * e), (e), nullptr)
QIV_PASS_ON(la_int64_t, archive_entry_size, (struct archive_entry * e), (e), 0)
QIV_PASS_ON(int, archive_entry_size_is_set, (struct archive_entry * e), (e), 0)

#undef QIV_PASS_ON

void qiv::ArchiveLibraryLoad::Start() {
  if (started_) return;
  started_ = true;
  // Without a thread, the first call into the library loads it, as it would without this.
  Loading().store(true, std::memory_order_release);
  if (!StartThreadBeside(loader_, [] {
        Library();
        Loading().store(false, std::memory_order_release);
      })) {
    Loading().store(false, std::memory_order_release);
  }
}

bool qiv::ArchiveLibraryLoading() {
  return Loading().load(std::memory_order_acquire);
}

// The one call with a format: the text is made here and handed on whole.
extern "C" void archive_set_error(struct archive* a, int err, const char* fmt, ...) {
  static const auto real =
      qiv::ResolveLate<decltype(&archive_set_error)>(Library(), "archive_set_error");
  if (real == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  real(a, err, "%s", text);
}
