#pragma once

// What the start-up tests of POSIX and Windows share: the wsl commands of the bootstrap
// and the daemon launch, and the table of how they follow the fake's exit statuses.

#include <string>
#include <vector>

#include "support/fake_wsl_log.hpp"

namespace zarured::test {

using Args = std::vector<std::string>;

inline const Args status_call = {"--status"};
inline const Args install_call = {"--install", "--no-distribution"};
inline const Args check_call = {"-d", "zarured", "cat", "/etc/os-release"};
// The distribution's format, read once it is known to exist.
inline const Args release_call = {"-d", "zarured", "cat", "/etc/zarured-release"};
inline const Args import_call = {"--import", "zarured", "./wsl", "zarured.tar.gz"};
// The engine: the guard inside the distribution, which starts dockerd.
inline const Args daemon_call = {"-d", "zarured", "/usr/local/sbin/zarured-guard"};

// One start against the fake wsl: the exit statuses it is given, and what the program does.
struct BootstrapCase {
  const char* name;
  const char* exits;  // FAKE_WSL_EXIT
  std::vector<Args> calls;
  std::vector<std::string> out;  // progress lines, each followed by the output of its command
};

inline const std::vector<BootstrapCase> bootstrap_cases = {
    // The release read's output is the program's, not shown.
    {"ready and present",
     "",
     {status_call, check_call, release_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Check wsl zarured", "[fake wsl] cat", "Check zarured release", "Run docker"}},
    {"present, without a release file",
     "zarured-release=1",
     {status_call, check_call, release_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Check wsl zarured", "[fake wsl] cat", "Check zarured release", "Run docker"}},
    {"not ready, install fails",
     "status=1,install=1",
     {status_call, install_call, check_call, release_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Installing wsl", "[fake wsl] install", "Check wsl zarured", "[fake wsl] cat",
      "Check zarured release", "Run docker"}},
    {"not ready, install works",
     "status=255",
     {status_call, install_call, check_call, release_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Installing wsl", "[fake wsl] install", "Check wsl zarured", "[fake wsl] cat",
      "Check zarured release", "Run docker"}},
    {"distribution missing",
     "cat=1",
     {status_call, check_call, import_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Check wsl zarured", "[fake wsl] cat", "Importing zarured wsl image",
      "[fake wsl] import", "Run docker"}},
    {"distribution missing, import fails",
     "cat=1,import=1",
     {status_call, check_call, import_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Check wsl zarured", "[fake wsl] cat", "Importing zarured wsl image",
      "[fake wsl] import", "Run docker"}},
    {"everything fails",
     "status=1,install=1,cat=1,import=1,zarured-guard=1",
     {status_call, install_call, check_call, import_call, daemon_call},
     {"Check wsl", "[fake wsl] status", "Installing wsl", "[fake wsl] install", "Check wsl zarured", "[fake wsl] cat",
      "Importing zarured wsl image", "[fake wsl] import", "Run docker"}},
};

inline std::vector<Args> args_of(const std::vector<Call>& calls) {
  std::vector<Args> out;
  for (const auto& call : calls) {
    out.push_back(call.args);
  }
  return out;
}

// The engine's own output may come after the program has ended.
inline std::vector<std::string> without_daemon_output(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line != "[fake wsl] zarured-guard") {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace zarured::test
