// A first run: the starter configuration that `qiv98 --init [LOGDIR]` writes into the program
// drive's directory, and the hint a run without any configuration leaves on standard error.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/posix_dos.h"
#include "platform/status.h"

namespace qiv {

// The starter configuration (UTF-8, English comments); a non-empty `log_dir` (a DOS path) is
// written as its LOGDIR line, else that line stays a comment.
std::string StarterConfiguration(std::string_view log_dir);

// Writes ProgramName.CFG into the host directory of the program drive of `cfg` (made when it is
// missing), never over a configuration that is there (ProgramName.CFG or QIV.CFG, in any case).
// `log_dir_arg` is a DOS path (A:\LOG), or a host directory (/srv/pc98/LOG, ~/pc98/LOG, ./LOG)
// on a drive the user mounted, which is turned into its DOS path; empty for none. Gives what was
// written, for standard output; else the error (1 refused or failed, 2 a log directory that is
// no DOS path). The drives the run has mounted are saved in the drives file beside it, when
// there is none. Messages are UTF-8, "\n" ended.
StatusOr<std::string> InitConfiguration(const PosixDosConfig& cfg, std::string_view log_dir_arg);

// The one line a run without a configuration file leaves on standard error.
std::string NoConfigurationHint(const PosixDosConfig& cfg);

// The line a run whose log directory `log_dir` (a full DOS path) is on a drive that is not
// mounted leaves on standard error after the usage screen; empty when its drive is mounted.
std::string UnmountedLogDriveHint(const PosixDosConfig& cfg, std::string_view log_dir);

}  // namespace qiv
