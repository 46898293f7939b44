#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarured::platform {

// True for a container ID as the daemon gives it in its lists and records: 64 lower-case
// hexadecimal digits. A short ID (a prefix) is refused: the daemon would take it for any
// container whose ID or name it begins, and the program always has the full one.
[[nodiscard]] bool is_container_id(std::string_view id);

// The arguments of `wsl` that run an interactive shell in container `id` inside the
// distribution "zarured": -d zarured -e docker exec -it ID sh. The caller checks the ID with
// is_container_id first.
[[nodiscard]] std::vector<std::string> container_shell_args(std::string_view id);

// Opens a terminal window of the operating system running `wsl` with container_shell_args(id),
// without waiting for it: on Windows a new console window, elsewhere the desktop's terminal
// emulator (x-terminal-emulator -e wsl ARGS...). Every part is one argument and no shell reads
// them. Returns whether the terminal was started; when it was not, or `id` is no container ID
// (then nothing is started), writes one diagnostic line.
bool open_container_terminal(std::string_view id);

}  // namespace zarured::platform
