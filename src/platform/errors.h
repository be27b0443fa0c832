// How a run ends from deep inside: the usage screen, an orderly exit with a code, or a run-time
// error.
//
// Each unwinds to the top of the run, where the chain of exit steps runs before the process ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"
#include "textutil/counted_str.h"

namespace qiv {

// DOS error numbers carried by run-time errors.
enum DosError : int {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidDrive = 15,
  kErrWriteFault = 29,
  kErrReadFault = 30,
  kErrGeneralFailure = 31,
};

// The words for a DOS error number ("file not found"), as messages name it.
inline std::string DosErrorText(int code) {
  switch (code) {
    case kErrFileNotFound:
      return "file not found";
    case kErrPathNotFound:
      return "path not found";
    case kErrTooManyOpenFiles:
      return "too many open files";
    case kErrAccessDenied:
      return "access denied";
    case kErrInvalidDrive:
      return "invalid drive";
    case kErrReadFault:
      return "read fault";
    default:
      return "error " + std::to_string(code);
  }
}

// The failure of a DOS service: its error number, and its words as the message.
inline Status DosFailure(int code) {
  return Status::Error(code, DosErrorText(code));
}

// Thrown by ShowUsageAndExit; the top of the run writes the message and the usage lines to
// standard output, runs the exit steps and ends with exit code 0.
struct UsageRequest {
  Str255 message;
  bool no_configuration = false;  // the search found no configuration file (a first run)
};

[[noreturn]] inline void ShowUsageAndExit(std::string_view message) {
  throw UsageRequest{Str255(message)};
}

// The program ends with this exit code (usage screen, return path, end of the main loop).
struct ProgramExit {
  int code = 0;
};

// A failing platform operation that the system does not handle itself: ends the run with the DOS
// error number as exit status and one line on standard error.
struct RunTimeError {
  DosError code = kErrGeneralFailure;
  std::string what;      // what failed, in the host's words ("cannot change directory")
  std::string dos_path;  // the DOS path concerned (Shift-JIS), may be empty
};

// Ends the run on a failed platform operation (its code the DOS error number) where the system
// has no way on without it: the screen back, the output written.
inline void EndRunOnError(const Status& s) {
  if (!s.ok()) throw RunTimeError{static_cast<DosError>(s.code()), s.message(), ""};
}

}  // namespace qiv
