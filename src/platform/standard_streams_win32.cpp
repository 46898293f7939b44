#ifdef _WIN32

#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <utility>

#include "platform/trace_log.hpp"

namespace zarured::platform {

void guard_standard_streams() noexcept {
  // A windowed program started without a console has no standard output or
  // error (the C runtime then gives the streams no descriptor). They are
  // pointed at the null device, so that writing to them is certain to do
  // nothing, and what is written to them goes to the trace log instead.
  for (const auto& [stream, id] : {std::pair{stdout, STD_OUTPUT_HANDLE}, std::pair{stderr, STD_ERROR_HANDLE}}) {
    const HANDLE handle = GetStdHandle(id);
    if (_fileno(stream) < 0 || handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      static_cast<void>(std::freopen("NUL", "wb", stream));
      trace_stream(stream);
    }
    // Lines end in a single line feed, as on every other platform.
    if (_fileno(stream) >= 0) {
      static_cast<void>(_setmode(_fileno(stream), _O_BINARY));
    }
  }
}

}  // namespace zarured::platform

#endif  // _WIN32
