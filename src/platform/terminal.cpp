/*
 * Checks container IDs and builds the argument list for wsl as plain data; nothing is started
 * here.
 */
#include "platform/terminal.hpp"

#include <algorithm>

namespace zarured::platform {

namespace {

// The distribution the daemon runs in.
constexpr std::string_view distribution = "zarured";
constexpr std::size_t container_id_length = 64;

}  // namespace

bool is_container_id(std::string_view id) {
  // The length test also refuses an empty id, which all_of alone would accept.
  return id.size() == container_id_length &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> container_shell_args(std::string_view id) {
  return {"-d", std::string(distribution), "-e", "docker", "exec", "-it", std::string(id), "sh"};
}

}  // namespace zarured::platform
