#pragma once

// dockerd as the guard's child process.

#include <string>
#include <vector>

#include <sys/types.h>

namespace zarured::guard {

// Starts `program` (a path, or a name looked up on PATH) with `arguments`, each one
// argument, no shell. The child inherits the standard streams and no other descriptor,
// starts with default signal handling, and gets SIGTERM should the guard die first (so
// that an engine is never left running behind no guard). Throws std::system_error when
// the program cannot be found or started; the caller reaps the child.
[[nodiscard]] pid_t start_daemon(const std::string& program, const std::vector<std::string>& arguments);

// A wait status as one exit status: the exit code, or 128 + the signal's number.
[[nodiscard]] int exit_status_of(int wait_status) noexcept;

}  // namespace zarured::guard
