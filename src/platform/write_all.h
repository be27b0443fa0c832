// Writing a whole buffer to a host file descriptor.
#pragma once

#include <string_view>

namespace qiv {

// Writes every byte of `bytes` to `fd`, going on after a partial write and retrying a write that a
// signal interrupted. False when the descriptor takes no more (an error, or nothing written).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace qiv
