#pragma once

#include <optional>

#include "platform/process.hpp"

namespace zarured::startup {

// Makes sure WSL is ready and the "zarured" distribution exists, importing it
// from "zarured.tar.gz" when it does not. Waits for every command; ends the
// program with status 101 when a command cannot be started. Answers the format of
// a distribution that was there already (read_distribution_format); nothing after
// an import, which brings this program's own.
[[nodiscard]] std::optional<int> bootstrap_wsl();

// Starts the engine inside the "zarured" distribution without waiting for it: the
// guard on 127.0.0.1:2375, which starts dockerd. Ends the program with status 101
// when it cannot be started.
[[nodiscard]] platform::Child launch_daemon();

}  // namespace zarured::startup
