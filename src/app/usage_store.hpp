#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/pull_meter.hpp"
#include "wire/container_usage.hpp"

// The containers' CPU and memory as the Instances page shows them: the figures made from two
// samples of the daemon's counters, and a bounded history of them per container.
namespace zarured::app {

// A row in view is sampled this often: a figure that changes at a glance, at half the cost of
// one a second.
inline constexpr std::chrono::seconds row_sample_interval{2};
// The container whose pane is shown is sampled this often: one point of its graphs a second.
inline constexpr std::chrono::seconds pane_sample_interval{1};
// The points a container's graphs keep: five minutes of the pane's samples.
inline constexpr std::size_t usage_history_points = 300;
// A memory limit at or above this is none: without a limit cgroup v1 reports 2^63 less a page.
inline constexpr std::int64_t no_memory_limit = std::int64_t{1} << 62;

// What two samples of one container say; each figure absent when the samples do not give it.
struct UsageFigures {
  // Percent of one core: 250 is two and a half cores busy.
  std::optional<double> cpu_percent;
  // Memory charged less the page cache that can be dropped, as `docker stats` shows it; the
  // limit only when one is set.
  std::optional<std::int64_t> memory_used;
  std::optional<std::int64_t> memory_limit;
  // Bytes since the container started, and per second since the sample before.
  std::int64_t net_received = 0;
  std::int64_t net_sent = 0;
  std::int64_t block_read = 0;
  std::int64_t block_written = 0;
  std::optional<double> net_received_rate;
  std::optional<double> net_sent_rate;
  std::optional<double> block_read_rate;
  std::optional<double> block_written_rate;
};

// The CPU share between `before` (none: the sample's own previous one, when the daemon sent it)
// and `now`, as the docker CLI reckons it: the container's CPU time over the host's, times the
// host's cores. None when a counter went back (the container restarted) or the host's did not move.
[[nodiscard]] std::optional<double> cpu_percent(const std::optional<wire::UsageSample>& before,
                                                const wire::UsageSample& now);

// Memory used: `memory_usage` less `inactive_file` when that is smaller.
[[nodiscard]] std::optional<std::int64_t> memory_used(const wire::UsageSample& sample);

// The figures of `now`, with `before` taken `seconds` earlier (0: no rates).
[[nodiscard]] UsageFigures usage_figures(const std::optional<wire::UsageSample>& before, const wire::UsageSample& now,
                                         double seconds);

// One point of a container's graphs.
struct UsagePoint {
  float cpu_percent = 0.0F;
  float memory_used = 0.0F;
  float net_received_rate = 0.0F;
  float net_sent_rate = 0.0F;
  float block_read_rate = 0.0F;
  float block_written_rate = 0.0F;
};

// One container as sampled: its last sample, the figures from it, its graphs' points.
struct ContainerUsage {
  std::optional<wire::UsageSample> last;
  TimePoint last_at{};
  std::optional<UsageFigures> figures;
  // Oldest first, usage_history_points at most.
  std::deque<UsagePoint> history;
  // A request is out: no other goes until it is answered (a slow answer skips a tick).
  bool in_flight = false;
  TimePoint asked_at{};
  // The last list said it runs; an answer that comes after a list said it stopped is dropped.
  bool running = true;
};

// Every container sampled while the window is open, by ID. Touched on the main thread only.
class UsageStore {
 public:
  // Whether container `id` is due a sample at `now`, asked every `interval`: none in flight and
  // the last asked for `interval` ago or more. When it is, it is marked in flight and asked at `now`.
  [[nodiscard]] bool ask(const std::string& id, TimePoint now, std::chrono::steady_clock::duration interval);
  // How long until `id` is due, asked every `interval`; none while a request is in flight.
  [[nodiscard]] std::optional<std::chrono::steady_clock::duration> due_in(
      const std::string& id, TimePoint now, std::chrono::steady_clock::duration interval) const;
  // The answer for `id` came at `at`: none when the request failed. A sample without the host's
  // counter (the container no longer runs) ends its graphs' run: the next one starts afresh.
  void take(const std::string& id, const std::optional<wire::UsageSample>& sample, TimePoint at);
  // Follows a new container list: a container no longer `running` keeps its graphs' points but
  // no figures (its run ended; a new run's counters start from nothing), and one no longer
  // `listed` is forgotten.
  void follow_list(std::span<const std::string> running, std::span<const std::string> listed);

  [[nodiscard]] const ContainerUsage* find(const std::string& id) const;
  [[nodiscard]] std::size_t size() const { return containers_.size(); }

 private:
  std::map<std::string, ContainerUsage, std::less<>> containers_;
};

// The sums over some containers (a project's, the engine's): CPU percent of one core and memory
// used; the containers without figures count for nothing.
struct UsageTotals {
  double cpu_percent = 0.0;
  std::int64_t memory_used = 0;
};
[[nodiscard]] UsageTotals usage_totals(const UsageStore& store, std::span<const std::string> ids);

// The texts of the figures: "12 %" (one decimal below 10: "0.4 %"), "41.9 MB", "41.9 MB / 512.0 MB".
[[nodiscard]] std::string cpu_text(double percent);
[[nodiscard]] std::string memory_text(std::int64_t used, std::optional<std::int64_t> limit);
// The engine line's totals: "CPU 12 %, memory 1.4 GB".
[[nodiscard]] std::string totals_text(const UsageTotals& totals);
// A rate: "1.5 kB/s".
[[nodiscard]] std::string rate_text(double bytes_per_second);

}  // namespace zarured::app
