#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zarured::startup {

// The format of the distribution this program's archive holds: the one line of the
// distribution's /etc/zarured-release. A newer program that needs more of the distribution
// raises it, and the archive's build writes the same number.
inline constexpr int distribution_format = 2;
// A distribution without that file: Debian 12 with docker.io 20.10 and the first guard.
inline constexpr int unmarked_format = 1;

// The file holds one short line: anything longer is not ours.
inline constexpr std::size_t release_read_limit = 64;
// The first command in a stopped distribution starts it (WSL's virtual machine when it is the
// first of all: several seconds); room for a busy machine.
inline constexpr std::chrono::seconds release_read_time_limit{60};

// The format written in /etc/zarured-release: a number from 1 to 9999 on one line (a line end,
// also "\r\n", may follow). Nothing for any other text.
[[nodiscard]] std::optional<int> read_release_text(std::string_view text);

// Runs `wsl -d zarured cat /etc/zarured-release` (announced with "Check zarured release") and
// answers the distribution's format: unmarked_format when the command fails (no such file),
// nothing when its text is not a format or it gave no answer in time. Throws
// std::system_error when the command cannot be started or waited for.
[[nodiscard]] std::optional<int> read_distribution_format();

}  // namespace zarured::startup
