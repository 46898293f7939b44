#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/decoded.hpp"

namespace zarured::wire {

// What one stats answer of a container says of its resource use (GET /containers/ID/stats with
// stream=false&one-shot=true): counters since the container started, and its memory now. Each
// member the daemon left out is absent; a container that is not running has none of them.
struct UsageSample {
  // Nanoseconds of CPU time: the container's (all cores together) and the host's (all cores).
  std::optional<std::int64_t> cpu_total;
  std::optional<std::int64_t> system_total;
  std::optional<std::int64_t> online_cpus;
  // The sample the daemon took before this one, when it sends it (a one-shot answer does not).
  std::optional<std::int64_t> previous_cpu_total;
  std::optional<std::int64_t> previous_system_total;
  // Bytes: what the cgroup charges, the limit it reports, and the page cache that can be
  // dropped (cgroup v2 `inactive_file`, v1 `total_inactive_file`).
  std::optional<std::int64_t> memory_usage;
  std::optional<std::int64_t> memory_limit;
  std::optional<std::int64_t> inactive_file;
  // Bytes over every network interface and every block device, since the container started.
  std::int64_t net_received = 0;
  std::int64_t net_sent = 0;
  std::int64_t block_read = 0;
  std::int64_t block_written = 0;
};

// Reads one stats answer. Networks and block devices are summed; members of the wrong type fail
// with where they are.
[[nodiscard]] Decoded<UsageSample> decode_usage_sample(std::string_view body);

// The processes of a container (GET /containers/ID/top): the column titles and one row of texts
// per process.
struct ContainerTop {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> processes;
};

[[nodiscard]] Decoded<ContainerTop> decode_container_top(std::string_view body);

}  // namespace zarured::wire
