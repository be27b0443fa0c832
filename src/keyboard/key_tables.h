// The editing-key and function-key text tables of the PC-98 MS-DOS key-definition service.
#pragma once

#include <array>

#include "textutil/counted_str.h"

namespace qiv {

// 11 editing-key texts, keys 21 (ROLL UP) to 31 (SHIFT+HOME/CLR); index 0 is key 21.
using EditKeyTable = std::array<Str6, 11>;
// 20 function-key texts, keys 1 to 20 (f·1..f·10, SHIFT+f·1..f·10); index 0 is key 1.
using FunctionKeyTable = std::array<Str16, 20>;

}  // namespace qiv
