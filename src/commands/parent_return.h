// The parent's return buffer and the key prompt: what start-up and the commands both use.
#pragma once

#include <string_view>

#include "state/state.h"

namespace qiv {

// Writes bytes at the return address ReturnSeg:ReturnOfs of the parent's memory; a memory that
// cannot be written is said once on standard error, and the run goes on.
void WriteReturnBuffer(State& st, std::string_view bytes);
// Writes the chosen path (its first 79 bytes and a 0 byte) into the return buffer and ends the
// run with exit code 0; the screen is not cleared, the exit steps run.
[[noreturn]] void ReturnPathToParent(State& st, std::string_view path);
// Shows "Hit anykey !!" on the bottom row and waits for one key.
void WaitAnyKey(State& st);

}  // namespace qiv
