// Comparing counted texts with string literals in tests: a literal converts to both a counted
// string and a string view, so the plain comparison is ambiguous; this one is an exact match.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "textutil/counted_str.h"

namespace qiv {

template <std::size_t N>
bool operator==(const CountedStr<N>& a, const char* b) {
  return a.view() == std::string_view(b);
}

// Shows a counted text in failure messages as its bytes.
template <std::size_t N>
void PrintTo(const CountedStr<N>& s, std::ostream* os) {
  *os << '"' << s.view() << '"';
}

}  // namespace qiv
