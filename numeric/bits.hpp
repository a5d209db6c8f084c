// A value's bits read as another type of the same size: std::bit_cast where
// the standard library has it, the compiler's builtin (which std::bit_cast is
// made of) where it does not, as in the WebAssembly build's library.
#pragma once

#include <bit>

namespace numeric {

template <class To, class From>
requires(sizeof(To) == sizeof(From)) [[gnu::always_inline]] constexpr To
    bit_cast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace numeric
