// Process-wide objects without a run-time constructor or destructor: the DLL has no C runtime
// to run either. The value is constant-initialised and never destroyed.
#pragma once

namespace korvex {

template <class T>
union NoDestroy {
  constexpr NoDestroy() : value() {}
  ~NoDestroy() {}
  T value;
};

}  // namespace korvex
