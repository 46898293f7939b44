/*
 * Builds the argument lists that open a shell in a container and supplies the ID check that must
 * come first, since neither builder validates its input.
 */
#include "platform/terminal.hpp"

#include <algorithm>

namespace zarured::platform {

namespace {

// The distribution the daemon runs in.
constexpr std::string_view distribution = "zarured";
constexpr std::size_t container_id_length = 64;
// Where the distribution's guard serves the engine to the machine.
constexpr std::string_view engine_address = "tcp://127.0.0.1:2375";

}  // namespace

bool is_container_id(std::string_view id) {
  // The length test also refuses an empty ID, for which all_of alone would return true.
  return id.size() == container_id_length &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> container_shell_args(std::string_view id) {
  return {"-d", std::string(distribution), "-e", "docker", "exec", "-it", std::string(id), "sh"};
}

std::vector<std::string> docker_cli_shell_args(std::string_view id, bool docker_host_set) {
  std::vector<std::string> args;
  if (!docker_host_set) {
    args = {"--host", std::string(engine_address)};
  }
  // Appended after --host because docker takes its global options before the subcommand: six
  // elements with the host, four without.
  args.insert(args.end(), {"exec", "-it", std::string(id), "sh"});
  return args;
}

}  // namespace zarured::platform
