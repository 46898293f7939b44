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

// The arguments of the docker CLI for Windows (docker.exe, beside the program) that run an
// interactive shell in container `id` of the program's engine: --host tcp://127.0.0.1:2375 exec
// -it ID sh, or without --host when DOCKER_HOST is set (the program then speaks to that engine,
// and the CLI reads the same variable), so that the user's current docker context never sends
// the shell to another engine. The caller checks the ID with is_container_id first.
[[nodiscard]] std::vector<std::string> docker_cli_shell_args(std::string_view id, bool docker_host_set);

// Opens a terminal window of the operating system with a shell in container `id`, without
// waiting for it: on Windows a new console window running docker.exe with
// docker_cli_shell_args (the distribution holds no docker CLI there), elsewhere the desktop's
// terminal emulator running `wsl` with container_shell_args(id) (x-terminal-emulator -e wsl ARGS...). Every part is one argument and no shell reads
// them. Returns whether the terminal was started; when it was not, or `id` is no container ID
// (then nothing is started), writes one diagnostic line.
bool open_container_terminal(std::string_view id);

}  // namespace zarured::platform
