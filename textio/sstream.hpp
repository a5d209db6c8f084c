// The text of a string stream without a copy where the standard library can
// give it (view()), with one where it cannot (the WebAssembly build's).
#pragma once

#include <sstream>

namespace textio {

template <typename Stream>
auto contents(const Stream& s) {
  if constexpr (requires { s.view(); })
    return s.view();
  else
    return s.str();
}

}  // namespace textio
