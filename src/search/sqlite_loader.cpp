// The calls of SQLite that the search index makes, loaded when the index is first used.
//
// SQLite and the maths library it needs are about 570 KiB of resident memory in every run, though
// only --grep and --index use them. So the program is not linked with it; these definitions of its
// functions load the library (the soname of Debian's package) on the first call and pass each call
// on. Without it the index cannot be opened (sqlite3_open_v2 fails) and --grep scans the files.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdarg>

#include "platform/late_library.h"

namespace {

// The library's handle, loaded once for the process (null when it is not installed).
void* Library() {
  static void* const handle = qiv::OpenLateLibrary({"libsqlite3.so.0", "libsqlite3.so"}, RTLD_NOW);
  return handle;
}

}  // namespace

QIV_PASS_ON(int, sqlite3_open_v2, (const char* file, sqlite3** db, int flags, const char* vfs),
            (file, db, flags, vfs), (*db = nullptr, SQLITE_CANTOPEN))
QIV_PASS_ON(int, sqlite3_close, (sqlite3 * db), (db), SQLITE_OK)
QIV_PASS_ON(int, sqlite3_close_v2, (sqlite3 * db), (db), SQLITE_OK)
QIV_PASS_ON(const char*, sqlite3_errmsg, (sqlite3 * db), (db),
            "SQLite (libsqlite3-0) is not installed")
QIV_PASS_ON(int, sqlite3_exec,
            (sqlite3 * db, const char* sql, int (*cb)(void*, int, char**, char**), void* arg,
             char** err),
            (db, sql, cb, arg, err), SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_prepare_v2,
            (sqlite3 * db, const char* sql, int n, sqlite3_stmt** st, const char** tail),
            (db, sql, n, st, tail), (*st = nullptr, SQLITE_ERROR))
QIV_PASS_ON(int, sqlite3_finalize, (sqlite3_stmt * st), (st), SQLITE_OK)
QIV_PASS_ON(int, sqlite3_reset, (sqlite3_stmt * st), (st), SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_step, (sqlite3_stmt * st), (st), SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_bind_blob,
            (sqlite3_stmt * st, int i, const void* v, int n, void (*d)(void*)), (st, i, v, n, d),
            SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_bind_text,
            (sqlite3_stmt * st, int i, const char* v, int n, void (*d)(void*)), (st, i, v, n, d),
            SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_bind_int, (sqlite3_stmt * st, int i, int v), (st, i, v), SQLITE_ERROR)
QIV_PASS_ON(int, sqlite3_bind_int64, (sqlite3_stmt * st, int i, sqlite3_int64 v), (st, i, v),
            SQLITE_ERROR)
QIV_PASS_ON(const void*, sqlite3_column_blob, (sqlite3_stmt * st, int i), (st, i), nullptr)
QIV_PASS_ON(int, sqlite3_column_bytes, (sqlite3_stmt * st, int i), (st, i), 0)
QIV_PASS_ON(int, sqlite3_column_int, (sqlite3_stmt * st, int i), (st, i), 0)
QIV_PASS_ON(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * st, int i), (st, i), 0)
QIV_PASS_ON(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * st, int i), (st, i), nullptr)

#undef QIV_PASS_ON

// The one setting the index makes, SQLITE_CONFIG_MEMSTATUS with its int, is passed on; any other
// is refused, since a list of arguments cannot be handed on whole.
extern "C" int sqlite3_config(int op, ...) {
  static const auto real = qiv::ResolveLate<decltype(&sqlite3_config)>(Library(), "sqlite3_config");
  if (real == nullptr || op != SQLITE_CONFIG_MEMSTATUS) return SQLITE_MISUSE;
  va_list args;
  va_start(args, op);
  const int on = va_arg(args, int);
  va_end(args);
  return real(op, on);
}
