#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zarured::startup {

// Stopping the distribution: WSL ends its processes, the engine's first (it may take a while
// to stop its containers); room for a busy machine.
inline constexpr std::chrono::seconds stop_time_limit{120};
// Unpacking the archive over the distribution: a few hundred megabytes, seconds here; room for
// a slow disk on a busy machine.
inline constexpr std::chrono::minutes unpack_time_limit{15};

// Brings the "zarured" distribution up to this program's format in place, keeping the engine's
// data and settings: when "zarured.tar.gz" is in the working directory, stops the distribution (the engine and its containers), unpacks
// "zarured.tar.gz" over its root except /var/lib/docker (images, containers, volumes, the build
// cache), /etc/docker/daemon.json and the mount points of the running system (/dev, /proc,
// /sys, /run, /tmp, /mnt), checks that the distribution now carries this program's format, and
// starts the engine again. Every step goes through `wsl` and waits within its time limit; each
// announces itself with a progress line. Nothing when done, else the words of what failed.
// Blocks for as long as the steps take: call it from a background thread.
[[nodiscard]] std::optional<std::string> update_distribution();

}  // namespace zarured::startup
