// A shared library that the program is not linked with, loaded on the first call into it.
//
// A loader file defines `Library()` (its handle, from `OpenLateLibrary`) and then defines each
// function of the library that the program calls with QIV_PASS_ON: the definition finds the
// library's own function once and passes the call on, or gives `fallback` when the library or
// the function is missing.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace qiv {

// The first of `sonames` that loads with dlopen `mode`, or null when none does.
inline void* OpenLateLibrary(std::initializer_list<const char*> sonames, int mode) {
  for (const char* soname : sonames) {
    if (void* handle = ::dlopen(soname, mode | RTLD_LOCAL)) return handle;
  }
  return nullptr;
}

// Function `name` of the library `handle` (null when either is missing).
template <typename F>
F ResolveLate(void* handle, const char* name) {
  return handle == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(handle, name));
}

}  // namespace qiv

#define QIV_PASS_ON(ret, name, params, args, fallback)                            \
  extern "C" ret name params {                                                    \
    static const auto real = qiv::ResolveLate<decltype(&name)>(Library(), #name); \
    return real != nullptr ? real args : fallback;                                \
  }
