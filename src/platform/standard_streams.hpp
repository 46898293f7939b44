#pragma once

namespace zarured::platform {

// Makes writing to a closed or missing standard output or error harmless:
// a broken pipe no longer ends the program, and a closed descriptor 0, 1 or 2
// is pointed at the null device so that no file or socket opened later takes
// its number and receives output meant for the console. On Windows, lines
// written to a stream that was missing go to the trace log (trace_log.hpp).
void guard_standard_streams() noexcept;

}  // namespace zarured::platform
