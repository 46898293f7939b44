#pragma once

// What the distribution's memory holds now, read where the guard runs: `zarured-guard
// --memory` prints it for the program, which shows what stopping the engine gives back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarured::guard {

// Of /proc/meminfo and a control group's memory file, this much is read at most: both are
// a few KiB at most.
inline constexpr std::size_t max_memory_file_bytes = 64 * 1024;
// Control groups looked at in one folder at most: one per container, and a distribution
// runs some tens of them.
inline constexpr std::size_t max_memory_groups = 4096;

struct MemoryFigures {
  // MemTotal less MemAvailable of /proc/meminfo, in bytes.
  std::optional<std::uint64_t> used;
  // The memory of the containers' control groups together, in bytes.
  std::optional<std::uint64_t> containers;
};

// MemTotal less MemAvailable, in bytes, from the text of /proc/meminfo; nothing when
// either is missing or unreadable.
[[nodiscard]] std::optional<std::uint64_t> used_memory(std::string_view meminfo);

// The figures as found below `root` ("/" in the distribution): /proc/meminfo, and the
// containers' control groups of cgroup v2 (/sys/fs/cgroup/docker, or the
// system.slice/docker-*.scope ones) or of cgroup v1 (memory/docker).
[[nodiscard]] MemoryFigures read_memory(const std::filesystem::path& root);

// The figures as printed: "used BYTES" and "containers BYTES" lines, each only when known.
[[nodiscard]] std::string memory_text(const MemoryFigures& figures);

}  // namespace zarured::guard
