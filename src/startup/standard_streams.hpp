#pragma once

#include <string_view>

namespace zarured::startup {

// Makes writing to a closed or missing standard output or error harmless:
// a broken pipe no longer ends the program, and a closed descriptor 0, 1 or 2
// is pointed at the null device so that no file or socket opened later takes
// its number and receives output meant for the console.
void guard_standard_streams() noexcept;

// Writes `text` and a line feed to standard error; nothing happens when it is closed.
void error_line(std::string_view text) noexcept;

}  // namespace zarured::startup
