#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zarured::platform {

// How a bounded command is run: what it reads, how much of what it writes is kept, and how
// long it may take.
struct BoundedCommand {
  // The file the command reads as its standard input; empty: the program's own.
  std::string input_file;
  // Bytes of the command's standard output kept (the rest is read and dropped); 0: the
  // command writes to the program's own standard output.
  std::size_t output_limit = 0;
  // After this the command is killed.
  std::chrono::milliseconds time_limit{0};
};

struct BoundedOutcome {
  // The exit status as run() gives it; nothing when the time limit passed and the command was killed.
  std::optional<int> status;
  // The first output_limit bytes of its standard output.
  std::string output;
};

// Starts `program` like run() (found on PATH, each argument passed as one, standard error
// inherited, no other open file or socket) with the streams of `command`, and waits for it
// within its time limit. Throws std::system_error when it cannot be started, the input file
// opened or the command waited for.
[[nodiscard]] BoundedOutcome run_bounded(const std::string& program, const std::vector<std::string>& args,
                                         const BoundedCommand& command);

}  // namespace zarured::platform
