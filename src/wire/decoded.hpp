#pragma once

#include <string>
#include <variant>

namespace zarured::wire {

// A decoded answer, or why it does not decode.
struct DecodeFailure {
  std::string message;
};
template <class T>
using Decoded = std::variant<T, DecodeFailure>;

}  // namespace zarured::wire
