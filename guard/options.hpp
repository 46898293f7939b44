#pragma once

// The guard's command line. The defaults are what the distribution runs with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guard/limits.hpp"

namespace zarured::guard {

struct Options {
  // What the program does: serve the engine, or, run beside a serving guard, ask it to stop
  // (--stop) or print the distribution's memory (--memory).
  enum class Mode { serve, stop, memory };
  Mode mode = Mode::serve;
  std::uint16_t port = 2375;                           // on 127.0.0.1
  std::string socket = "/var/run/docker.sock";         // dockerd's, and where requests go
  std::string log = "/var/log/zarured-guard.log";      // the refusal log
  std::string control;  // the control socket (--stop); by default zarured-guard.sock beside `socket`
  std::string dockerd = "dockerd";                     // a path, or a name looked up on PATH
  std::vector<std::string> dockerd_arguments;          // after "-H unix://SOCKET"
  Limits limits;
};

struct ParsedOptions {
  std::optional<Options> options;  // nothing on an error or for --help
  std::string error;               // one line, empty for --help
};

// Reads the arguments after the program's name.
[[nodiscard]] ParsedOptions parse_options(const std::vector<std::string>& arguments);

[[nodiscard]] std::string usage_text();

// dockerd's arguments: its unix socket, then the extra ones as given.
[[nodiscard]] std::vector<std::string> dockerd_command_line(const Options& options);

}  // namespace zarured::guard
