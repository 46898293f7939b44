#pragma once

#include <string_view>

namespace zarured::platform {

// Exit status of a fatal start-up error.
inline constexpr int fatal_exit_status = 101;

// Writes "message: cause" to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message, std::string_view cause) noexcept;

}  // namespace zarured::platform
