// The containers' CPU and memory figures from two samples, and the bounded store of them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/usage_store.hpp"

namespace zarured::app {
namespace {

using namespace std::chrono_literals;

wire::UsageSample cpu_sample(std::optional<std::int64_t> cpu, std::optional<std::int64_t> system,
                             std::optional<std::int64_t> cores) {
  wire::UsageSample s;
  s.cpu_total = cpu;
  s.system_total = system;
  s.online_cpus = cores;
  return s;
}

TEST(UsageFigures, CpuIsTheContainersTimeOverTheHostsTimesItsCores) {
  const struct {
    const char* what;
    std::optional<wire::UsageSample> before;
    wire::UsageSample now;
    std::optional<double> percent;
  } cases[] = {
      // One of 4 cores busy for a second: the host's counter moves 4 s.
      {"a core busy", cpu_sample(1'000'000'000, 10'000'000'000, 4), cpu_sample(2'000'000'000, 14'000'000'000, 4), 100.0},
      {"two and a half cores", cpu_sample(0, 0, 4), cpu_sample(2'500'000'000, 4'000'000'000, 4), 250.0},
      {"idle", cpu_sample(5, 100, 2), cpu_sample(5, 200, 2), 0.0},
      // The container restarted under the same ID: its counter starts again from nothing.
      {"a counter that went back", cpu_sample(9'000'000'000, 10'000'000'000, 4), cpu_sample(1'000, 14'000'000'000, 4),
       std::nullopt},
      {"the host's counter did not move", cpu_sample(1, 100, 4), cpu_sample(2, 100, 4), std::nullopt},
      {"no cores said: one", cpu_sample(0, 0, std::nullopt), cpu_sample(50, 100, std::nullopt), 50.0},
      {"no counter now", cpu_sample(1, 100, 4), cpu_sample(std::nullopt, 200, 4), std::nullopt},
      // A one-shot answer carries no sample before it: the first one gives no figure.
      {"no sample before, no precpu", std::nullopt, cpu_sample(1, 100, 4), std::nullopt},
      // Counters at the type's ends: their differences are taken without overflowing.
      {"counters at the ends", cpu_sample(INT64_MIN, INT64_MIN, 1), cpu_sample(INT64_MAX, INT64_MAX, 1), 100.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_percent(c.before, c.now), c.percent) << c.what;
  }
  // A streamed sample's own precpu_stats stand in for the sample before.
  wire::UsageSample streamed = cpu_sample(300, 2000, 2);
  streamed.previous_cpu_total = 100;
  streamed.previous_system_total = 1000;
  EXPECT_EQ(cpu_percent(std::nullopt, streamed), 40.0);
  // ... but a one-shot answer's precpu has no host counter.
  streamed.previous_system_total.reset();
  EXPECT_EQ(cpu_percent(std::nullopt, streamed), std::nullopt);
}

TEST(UsageFigures, MemoryIsWhatIsChargedLessTheInactivePageCacheWithTheLimitOnlyWhenSet) {
  const struct {
    const char* what;
    std::optional<std::int64_t> usage;
    std::optional<std::int64_t> inactive;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> shown_limit;
  } cases[] = {
      {"cache dropped", 50'000'000, 6'000'000, 512'000'000, 44'000'000, 512'000'000},
      {"no cache figure", 50'000'000, std::nullopt, 512'000'000, 50'000'000, 512'000'000},
      {"cache not below usage", 1'000, 1'000, std::nullopt, 1'000, std::nullopt},
      // cgroup v1 without a limit reports 2^63 less a page.
      {"no limit (v1)", 10, 0, 9223372036854771712, 10, std::nullopt},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    wire::UsageSample s = cpu_sample(1, 1, 1);
    s.memory_usage = c.usage;
    s.inactive_file = c.inactive;
    s.memory_limit = c.limit;
    const UsageFigures figures = usage_figures(std::nullopt, s, 0.0);
    EXPECT_EQ(figures.memory_used, c.used) << c.what;
    EXPECT_EQ(figures.memory_limit, c.shown_limit) << c.what;
  }
}

TEST(UsageFigures, RatesComeFromTheSampleBeforeAndNotAcrossARestart) {
  wire::UsageSample before = cpu_sample(0, 0, 1);
  before.net_received = 1'000;
  before.block_written = 5'000;
  wire::UsageSample now = cpu_sample(1, 1, 1);
  now.net_received = 3'000;
  now.block_written = 100;
  const UsageFigures figures = usage_figures(before, now, 2.0);
  EXPECT_EQ(figures.net_received_rate, 1'000.0);
  EXPECT_EQ(figures.net_sent_rate, 0.0);
  EXPECT_EQ(figures.block_written_rate, std::nullopt);
  EXPECT_EQ(figures.net_received, 3'000);
  EXPECT_EQ(usage_figures(std::nullopt, now, 0.0).net_received_rate, std::nullopt);
}

TEST(UsageStore, OneRequestInFlightPerContainerAndASlowAnswerSkipsATick) {
  UsageStore store;
  const TimePoint t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(store.due_in("a", t0, 2s), std::chrono::steady_clock::duration::zero());
  EXPECT_TRUE(store.ask("a", t0, 2s));
  EXPECT_EQ(store.due_in("a", t0, 2s), std::nullopt);
  // The answer is late: however long, no second request goes while the first is out.
  EXPECT_FALSE(store.ask("a", t0 + 5s, 2s));
  store.take("a", cpu_sample(0, 0, 1), t0 + 5s);
  EXPECT_TRUE(store.ask("a", t0 + 5s, 2s));
  store.take("a", cpu_sample(1'000'000'000, 2'000'000'000, 2), t0 + 6s);
  EXPECT_FALSE(store.ask("a", t0 + 6s, 2s));
  EXPECT_EQ(store.due_in("a", t0 + 6s, 2s), 1s);
  EXPECT_TRUE(store.ask("a", t0 + 7s, 2s));
  // A failed request frees the container for the next tick and keeps its figures.
  store.take("a", std::nullopt, t0 + 7s);
  ASSERT_NE(store.find("a"), nullptr);
  EXPECT_EQ(store.find("a")->figures->cpu_percent, 100.0);
  EXPECT_TRUE(store.ask("a", t0 + 9s, 2s));
  // Another container has its own turn.
  EXPECT_TRUE(store.ask("b", t0 + 9s, 2s));
}

TEST(UsageStore, TheGraphsKeepTheLastPointsOnlyAndARunThatEndsEndsThem) {
  UsageStore store;
  const TimePoint t0 = std::chrono::steady_clock::now();
  const std::vector<std::string> listed{"a", "b"};
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(usage_history_points) + 20; ++i) {
    ASSERT_TRUE(store.ask("a", t0 + i * 1s, 1s));
    store.take("a", cpu_sample(i * 500'000'000, i * 1'000'000'000, 1), t0 + i * 1s);
  }
  const ContainerUsage* a = store.find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->history.size(), usage_history_points);
  EXPECT_EQ(a->history.back().cpu_percent, 50.0F);

  // The container stopped: the row has no figures, the points stay, and no point comes after.
  const std::vector<std::string> running{"b"};
  store.follow_list(running, listed);
  a = store.find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->figures.has_value());
  EXPECT_EQ(a->history.size(), usage_history_points);
  // Its first sample of the next run gives no point: it has nothing before it.
  ASSERT_TRUE(store.ask("a", t0 + 1000s, 1s));
  store.take("a", cpu_sample(10, 10, 1), t0 + 1000s);
  EXPECT_FALSE(store.find("a")->figures->cpu_percent.has_value());
  EXPECT_EQ(store.find("a")->history.size(), usage_history_points);
  // An answer without the host's counter (it stopped between list and sample: the daemon sends
  // zeros) ends the run too.
  ASSERT_TRUE(store.ask("a", t0 + 1001s, 1s));
  store.take("a", cpu_sample(0, std::nullopt, std::nullopt), t0 + 1001s);
  EXPECT_FALSE(store.find("a")->figures.has_value());
  // An answer asked for before a list said it stopped, and come after: dropped.
  ASSERT_TRUE(store.ask("a", t0 + 1002s, 1s));
  store.take("a", cpu_sample(10, 10, 1), t0 + 1002s);
  ASSERT_TRUE(store.ask("a", t0 + 1003s, 1s));
  store.follow_list(running, listed);
  store.take("a", cpu_sample(20, 20, 1), t0 + 1003s);
  EXPECT_FALSE(store.find("a")->figures.has_value());
  EXPECT_FALSE(store.find("a")->in_flight);

  // Removed: forgotten, and an answer still out for it is dropped.
  ASSERT_TRUE(store.ask("b", t0, 1s));
  store.follow_list({}, {});
  store.take("b", cpu_sample(1, 1, 1), t0 + 1s);
  EXPECT_EQ(store.find("a"), nullptr);
  EXPECT_EQ(store.find("b"), nullptr);
  EXPECT_EQ(store.size(), 0U);
}

TEST(UsageStore, TotalsSumTheContainersWithFiguresAndReadAsTheEngineLineHasThem) {
  UsageStore store;
  const TimePoint t0 = std::chrono::steady_clock::now();
  for (const char* id : {"a", "b"}) {
    wire::UsageSample first = cpu_sample(0, 0, 2);
    wire::UsageSample second = cpu_sample(id[0] == 'a' ? 100 : 20, 1'000, 2);
    second.memory_usage = id[0] == 'a' ? 1'000'000'000 : 400'000'000;
    ASSERT_TRUE(store.ask(id, t0, 1s));
    store.take(id, first, t0);
    ASSERT_TRUE(store.ask(id, t0 + 1s, 1s));
    store.take(id, second, t0 + 1s);
  }
  const std::vector<std::string> ids{"a", "b", "unknown"};
  const UsageTotals totals = usage_totals(store, ids);
  EXPECT_DOUBLE_EQ(totals.cpu_percent, 24.0);
  EXPECT_EQ(totals.memory_used, 1'400'000'000);
  EXPECT_EQ(totals_text(totals), "CPU 24 %, memory 1.4 GB");

  const struct {
    double percent;
    const char* text;
  } cpu[] = {{0.0, "0.0 %"}, {0.44, "0.4 %"}, {9.94, "9.9 %"}, {9.96, "10 %"}, {250.4, "250 %"}, {-1.0, "0.0 %"}};
  for (const auto& c : cpu) {
    EXPECT_EQ(cpu_text(c.percent), c.text) << c.percent;
  }
  EXPECT_EQ(memory_text(41'900'000, std::nullopt), "41.9 MB");
  EXPECT_EQ(memory_text(41'900'000, 512'000'000), "41.9 MB / 512.0 MB");
  EXPECT_EQ(rate_text(1'500.4), "1.5 kB/s");
}

}  // namespace
}  // namespace zarured::app
