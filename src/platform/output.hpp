#pragma once

#include <string_view>

namespace zarured::platform {

// Writes `text` and a line feed to standard output and flushes it.
// Nothing happens when standard output is closed or missing.
void progress_line(std::string_view text) noexcept;

// Writes `text` and a line feed to standard error as one write, so that lines
// of concurrent jobs stay apart. Nothing happens when standard error is closed.
void error_line(std::string_view text) noexcept;

}  // namespace zarured::platform
