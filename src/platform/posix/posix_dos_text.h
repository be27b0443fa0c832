// Host files read as DOS text files: opened read-only, converted from UTF-8 when the file (its
// first MiB, for a longer one) is UTF-8 with at least one byte above 7Fh, else taken as Shift-JIS
// bytes. Only a regular file is opened (see host_file.h); one the process may not read is not
// there (error 2).
#pragma once

#include <memory>
#include <string>

#include "platform/dos.h"

namespace qiv {

// The DOS error number for the errno of a failed open.
int OpenErrorCode(int err);

// Opens a host file as a text file; a failure's code is the DOS error number.
StatusOr<std::unique_ptr<TextFile>> OpenHostText(const std::string& host_path);

// Opens a host file for its bytes, on the same terms; its reads may run on any thread.
StatusOr<std::unique_ptr<ByteFile>> OpenHostBytes(const std::string& host_path);

}  // namespace qiv
