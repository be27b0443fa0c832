// What the tests look at in the console, which the program itself never asks for.
#pragma once

#include "platform/console.h"

namespace qiv {

class ConsoleProbe {
 public:
  explicit ConsoleProbe(Console& console) : console_(console) {}
  // Reports each escape sequence the console acts on to `observer`, whole, in the order received.
  void ObserveEscapes(TextSink* observer) { console_.set_escape_observer(observer); }

 private:
  Console& console_;
};

}  // namespace qiv
