/*
 * Turns the daemon's counters into figures, graph points and texts. UsageStore keeps one entry per
 * container ID: ask() marks a request as out, take() ends it and compares the answer with the
 * sample kept from an earlier one, and follow_list() cuts or drops entries when a new container
 * list comes. An ask() that returned true needs a take() for the same ID even when the request
 * failed, or the entry stays in flight and is refused from then on. The free functions hold no
 * state and work on what they are handed.
 */
#include "app/usage_store.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/texts.hpp"

namespace zarured::app {

namespace {

// Growth per second of one counter: from 1000 to 4000 in 2 seconds gives 1500.
std::optional<double> rate(std::int64_t before, std::int64_t now, double seconds) {
  // A counter that went back belongs to a new run of the container: no rate across it.
  if (seconds <= 0.0 || now < before) {
    return std::nullopt;
  }
  // In doubles: counters a daemon sends may be anything, and their difference must not overflow.
  return (static_cast<double>(now) - static_cast<double>(before)) / seconds;
}

}  // namespace

// With 50 units of container time in 400 of host time on 4 cores the result is 50 / 400 * 4 * 100
// = 50 percent of one core.
std::optional<double> cpu_percent(const std::optional<wire::UsageSample>& before, const wire::UsageSample& now) {
  // A given `before` that lacks a counter yields no figure; the sample's own previous values stand
  // in only when there is no `before` at all.
  const std::optional<std::int64_t> cpu_before = before ? before->cpu_total : now.previous_cpu_total;
  const std::optional<std::int64_t> system_before = before ? before->system_total : now.previous_system_total;
  if (!cpu_before || !system_before || !now.cpu_total || !now.system_total) {
    return std::nullopt;
  }
  // The host's counter has to grow because it is the divisor; the container's may stand still,
  // which gives 0 percent.
  if (*now.cpu_total < *cpu_before || *now.system_total <= *system_before) {
    return std::nullopt;
  }
  // In doubles: counters a daemon sends may be anything, and their difference must not overflow.
  const double cpu_delta = static_cast<double>(*now.cpu_total) - static_cast<double>(*cpu_before);
  const double system_delta = static_cast<double>(*now.system_total) - static_cast<double>(*system_before);
  // A missing, zero or negative core count reads as 1, so it cannot wipe out the share or turn its
  // sign.
  const std::int64_t cores = std::max<std::int64_t>(now.online_cpus.value_or(1), 1);
  return cpu_delta / system_delta * static_cast<double>(cores) * 100.0;
}

std::optional<std::int64_t> memory_used(const wire::UsageSample& sample) {
  if (!sample.memory_usage) {
    return std::nullopt;
  }
  // With 100 used, 30 inactive gives 70, but 100 or more inactive is ignored and gives 100.
  if (sample.inactive_file && *sample.inactive_file >= 0 && *sample.inactive_file < *sample.memory_usage) {
    return *sample.memory_usage - *sample.inactive_file;
  }
  return *sample.memory_usage;
}

UsageFigures usage_figures(const std::optional<wire::UsageSample>& before, const wire::UsageSample& now, double seconds) {
  UsageFigures figures;
  figures.cpu_percent = cpu_percent(before, now);
  figures.memory_used = memory_used(now);
  // The limit stays absent when it is zero or stands for none, and memory_text() then writes the
  // used amount alone.
  if (now.memory_limit && *now.memory_limit > 0 && *now.memory_limit < no_memory_limit) {
    figures.memory_limit = now.memory_limit;
  }
  figures.net_received = now.net_received;
  figures.net_sent = now.net_sent;
  figures.block_read = now.block_read;
  figures.block_written = now.block_written;
  // Rates need an earlier sample, while the CPU figure above can come from this sample alone.
  if (before) {
    figures.net_received_rate = rate(before->net_received, now.net_received, seconds);
    figures.net_sent_rate = rate(before->net_sent, now.net_sent, seconds);
    figures.block_read_rate = rate(before->block_read, now.block_read, seconds);
    figures.block_written_rate = rate(before->block_written, now.block_written, seconds);
  }
  return figures;
}

bool UsageStore::ask(const std::string& id, TimePoint now, std::chrono::steady_clock::duration interval) {
  // Creates the entry at the first ask; take() only looks entries up.
  ContainerUsage& usage = containers_[id];
  // A default asked_at means never asked, so a new entry is due at once whatever the clock reads.
  if (usage.in_flight || (usage.asked_at != TimePoint{} && now - usage.asked_at < interval)) {
    return false;
  }
  usage.in_flight = true;
  usage.asked_at = now;
  // follow_list() only ever clears this flag, so a container that starts again gets it back here;
  // otherwise take() would drop its answers.
  usage.running = true;
  return true;
}

std::optional<std::chrono::steady_clock::duration> UsageStore::due_in(const std::string& id, TimePoint now,
                                                                      std::chrono::steady_clock::duration interval) const {
  const auto found = containers_.find(id);
  if (found == containers_.end() || found->second.asked_at == TimePoint{}) {
    return std::chrono::steady_clock::duration::zero();
  }
  if (found->second.in_flight) {
    return std::nullopt;
  }
  // Asked at 10 s with an interval of 2 s, it is due in 1 s at 11 s, and in 0 s, not -3 s, at 15
  // s.
  return std::max(found->second.asked_at + interval - now, std::chrono::steady_clock::duration::zero());
}

void UsageStore::take(const std::string& id, const std::optional<wire::UsageSample>& sample, TimePoint at) {
  const auto found = containers_.find(id);
  // Forgotten while the request was out (the container stopped): its answer is of no use.
  if (found == containers_.end()) {
    return;
  }
  ContainerUsage& usage = found->second;
  // Cleared before the early returns below, so a failed request does not block the next one.
  usage.in_flight = false;
  if (!sample || !usage.running) {
    return;
  }
  // The daemon answers for a container that is not running with zeros and no host counter.
  if (!sample->cpu_total || !sample->system_total) {
    // It runs no more: its graphs end here.
    usage.last.reset();
    usage.figures.reset();
    return;
  }
  // Measured between arrivals, so a failed request in between just makes the span longer; 0 for a
  // first sample means no rates.
  const double seconds = usage.last ? std::chrono::duration<double>(at - usage.last_at).count() : 0.0;
  UsageFigures figures = usage_figures(usage.last, *sample, seconds);
  // Replaced only after the figures are made, or the sample would be compared with itself.
  usage.last = sample;
  usage.last_at = at;
  // No CPU figure, no point: a first sample may show its memory and still add nothing to the
  // graphs. Other absent values are drawn as 0.
  if (figures.cpu_percent) {
    usage.history.push_back(UsagePoint{static_cast<float>(*figures.cpu_percent),
                                       static_cast<float>(figures.memory_used.value_or(0)),
                                       static_cast<float>(figures.net_received_rate.value_or(0.0)),
                                       static_cast<float>(figures.net_sent_rate.value_or(0.0)),
                                       static_cast<float>(figures.block_read_rate.value_or(0.0)),
                                       static_cast<float>(figures.block_written_rate.value_or(0.0))});
    while (usage.history.size() > usage_history_points) {
      usage.history.pop_front();
    }
  }
  usage.figures = figures;
}

void UsageStore::follow_list(std::span<const std::string> running, std::span<const std::string> listed) {
  const auto in = [](std::span<const std::string> ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::erase_if(containers_, [&](const auto& entry) { return !in(listed, entry.first); });
  for (auto& [id, usage] : containers_) {
    if (!in(running, id)) {
      // Without `last` the next run is not measured against this one. A request still out keeps
      // in_flight set until its answer comes, which take() then drops.
      usage.last.reset();
      usage.figures.reset();
      usage.running = false;
    }
  }
}

const ContainerUsage* UsageStore::find(const std::string& id) const {
  const auto found = containers_.find(id);
  // The pointer holds while other entries come and go, until follow_list() erases this one.
  return found == containers_.end() ? nullptr : &found->second;
}

UsageTotals usage_totals(const UsageStore& store, std::span<const std::string> ids) {
  UsageTotals totals;
  for (const std::string& id : ids) {
    const ContainerUsage* usage = store.find(id);
    if (usage == nullptr || !usage->figures) {
      continue;
    }
    // Percent of one core adds up past 100: 80 and 150 make 230.
    totals.cpu_percent += usage->figures->cpu_percent.value_or(0.0);
    totals.memory_used += usage->figures->memory_used.value_or(0);
  }
  return totals;
}

std::string cpu_text(double percent) {
  std::array<char, 32> text{};
  // One decimal would round 9.96 to "10.0 %"; from 9.95 on the whole-number form gives "10 %".
  if (percent < 9.95) {
    std::snprintf(text.data(), text.size(), "%.1f %%", std::max(percent, 0.0));
  } else {
    std::snprintf(text.data(), text.size(), "%.0f %%", percent);
  }
  return text.data();
}

std::string memory_text(std::int64_t used, std::optional<std::int64_t> limit) {
  std::string text = decimal_bytes(used);
  if (limit) {
    text += " / " + decimal_bytes(*limit);
  }
  return text;
}

std::string totals_text(const UsageTotals& totals) {
  return "CPU " + cpu_text(totals.cpu_percent) + ", memory " + decimal_bytes(totals.memory_used);
}

std::string rate_text(double bytes_per_second) {
  // Rounded to whole bytes first: 1499.6 becomes 1500, shown as "1.5 kB/s".
  return decimal_bytes(static_cast<std::int64_t>(std::llround(std::max(bytes_per_second, 0.0)))) + "/s";
}

}  // namespace zarured::app
