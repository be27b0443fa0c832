#include "control/run.h"

namespace qiv {

int RunProgram(int, char**) { return 0; }

}  // namespace qiv
