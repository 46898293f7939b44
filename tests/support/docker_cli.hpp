#pragma once

// The docker command line against the daemon that DOCKER_HOST names (the `docker_peer`
// fixture's), for tests that make or change what the daemon holds behind the program's back.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zarured::test {

// The image that the fixture's registry mirror is seeded with.
inline const std::string sample = "zarured-sample:latest";

// `prefix` and a random number: a name no other test run uses.
inline std::string unique(const std::string& prefix) {
  std::random_device random;
  return prefix + std::to_string(random());
}

// What `docker ARGUMENTS` prints (standard output), or nothing when it fails; `input`, when not
// empty, goes to its standard input through printf (a Dockerfile for `build -`).
inline std::optional<std::string> docker(const std::string& arguments, const std::string& input = {}) {
  const char* host = std::getenv("DOCKER_HOST");
  if (host == nullptr) {
    ADD_FAILURE() << "DOCKER_HOST names no daemon";
    return std::nullopt;
  }
  std::string command = "/usr/bin/docker -H " + std::string(host) + " " + arguments + " 2>/dev/null";
  if (!input.empty()) {
    command = "printf '" + input + "' | DOCKER_BUILDKIT=0 " + command;
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    out.append(buffer, n);
  }
  if (::pclose(pipe) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zarured::test
