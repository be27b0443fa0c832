// One run of the program, from the host's command line to its exit status.
#pragma once

namespace qiv {

int RunProgram(int argc, char** argv);

}  // namespace qiv
