#pragma once

#include <cstdio>
#include <string_view>

namespace zarured::platform {

// A windowed program started from Explorer has no standard output or error: what
// it writes there would be lost. On Windows the trace log keeps it:
// %LOCALAPPDATA%\Zarured\zarured.log, appended to by every run, one line per
// line written, after the local time and the process id. Once it has passed
// trace_log_limit bytes it becomes zarured.log.1 (replacing the one before)
// and a new log begins. Elsewhere the standard streams lead where the user
// pointed them, and there is no trace log: both functions do nothing.

inline constexpr unsigned long long trace_log_limit = 1024 * 1024;

// From now on, lines written to `stream` (stdout or stderr) also go to the trace log.
void trace_stream(std::FILE* stream) noexcept;

// Appends `line` to the trace log when `stream` is traced; never fails the caller.
void trace_line(std::FILE* stream, std::string_view line) noexcept;

}  // namespace zarured::platform
