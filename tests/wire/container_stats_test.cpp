// A container's stats: the sample's reader, and the client's request and stream.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "support/docker_runtime.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_client.hpp"
#include "wire/docker_codec.hpp"

namespace zarured::wire {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::failure_of;
using test::JobRuntime;
using test::open_stream;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;

// A sample as dockerd 20.10 sends it, networks and block devices cut short.
std::string sample_line(std::int64_t total_usage, std::int64_t memory_usage) {
  // Only the two figures passed in vary, which lets a test tell one sample from another. The
  // total_usage under precpu_stats stays at 5, so a reader that mixed up the two CPU sections
  // would show. The closing newline is an ordinary literal, because in a raw string \n would be a
  // backslash and a letter; without it the line would never be complete.
  return R"({"read":"2027-01-04T09:00:01.5Z","preread":"2027-01-04T09:00:00.5Z","pids_stats":{"current":3},)"
         R"("blkio_stats":{"io_service_bytes_recursive":[]},"num_procs":0,"storage_stats":{},)"
         R"("cpu_stats":{"cpu_usage":{"total_usage":)" +
         std::to_string(total_usage) +
         R"(,"percpu_usage":[1,2],"usage_in_kernelmode":1,"usage_in_usermode":2},)"
         R"("system_cpu_usage":18446744073,"online_cpus":2,"throttling_data":{"periods":0}},)"
         R"("precpu_stats":{"cpu_usage":{"total_usage":5},"system_cpu_usage":18000000000,"online_cpus":2},)"
         R"("memory_stats":{"usage":)" +
         std::to_string(memory_usage) +
         R"(,"stats":{"cache":0},"limit":9223372036854771712},"name":"/web","id":"c1",)"
         R"("networks":{"eth0":{"rx_bytes":1}}})" "\n";
}

// "TOTAL/MEMORY" of each sample read until the stream ends, "-" for what is absent, then "!" and
// the failure's words if it fails.
boost::asio::awaitable<std::vector<std::string>> read_samples(StatsStream stats) {
  std::vector<std::string> out;
  try {
    // An empty optional means that the stream ended properly. A DockerError ends the loop too, but
    // leaves its words behind the samples already collected.
    while (auto sample = co_await stats.next()) {
      std::string total = "-";
      // Each level is optional, so each is checked before the next is reached. A counter of 0
      // therefore shows as "0" and a missing one as "-".
      if (sample->cpu_stats && sample->cpu_stats->cpu_usage && sample->cpu_stats->cpu_usage->total_usage) {
        total = std::to_string(*sample->cpu_stats->cpu_usage->total_usage);
      }
      std::string memory = "-";
      if (sample->memory_stats && sample->memory_stats->usage) {
        memory = std::to_string(*sample->memory_stats->usage);
      }
      out.push_back(total + "/" + memory);
    }
  } catch (const DockerError& e) {
    out.push_back("!" + std::string(e.what()));
  }
  co_return out;
}

TEST(ContainerStats, ASampleReadsItsMembersAndLeavesOutWhatIsAbsent) {
  const auto full = decode_container_stats(sample_line(100, 2048));
  // The failure's text is evaluated only if the assertion fails. On success the variant holds no
  // DecodeFailure, and std::get would throw.
  ASSERT_TRUE(std::holds_alternative<ContainerStats>(full)) << std::get<DecodeFailure>(full).message;
  const ContainerStats& stats = std::get<ContainerStats>(full);
  EXPECT_EQ(stats.read, std::optional<std::string>("2027-01-04T09:00:01.5Z"));
  ASSERT_TRUE(stats.cpu_stats && stats.cpu_stats->cpu_usage);
  EXPECT_EQ(stats.cpu_stats->cpu_usage->total_usage, std::optional<std::int64_t>(100));
  EXPECT_EQ(stats.cpu_stats->system_cpu_usage, std::optional<std::int64_t>(18446744073));
  EXPECT_EQ(stats.cpu_stats->online_cpus, std::optional<std::int64_t>(2));
  // 5 here against 100 above shows that the earlier sample's counters are kept apart from the
  // current ones, although both sections have the same shape.
  ASSERT_TRUE(stats.precpu_stats && stats.precpu_stats->cpu_usage);
  EXPECT_EQ(stats.precpu_stats->cpu_usage->total_usage, std::optional<std::int64_t>(5));
  ASSERT_TRUE(stats.memory_stats);
  EXPECT_EQ(stats.memory_stats->usage, std::optional<std::int64_t>(2048));
  // This value is 4,096 below 2 to the power of 63, so it still fits a signed 64-bit integer and
  // has to come through exactly; a detour through a double could not be relied on for that.
  EXPECT_EQ(stats.memory_stats->limit, std::optional<std::int64_t>(9223372036854771712));

  // A container that is not running: the daemon's sample has its name and ID, empty stats.
  const auto empty = decode_container_stats(
      R"({"read":"0001-01-01T00:00:00Z","cpu_stats":{"cpu_usage":{"total_usage":0},"throttling_data":{}},)"
      R"("precpu_stats":null,"memory_stats":{},"name":"/web","id":"c1"})");
  ASSERT_TRUE(std::holds_alternative<ContainerStats>(empty)) << std::get<DecodeFailure>(empty).message;
  // An explicit null reads as absent, just like a member that is not sent at all.
  EXPECT_FALSE(std::get<ContainerStats>(empty).precpu_stats.has_value());
  // An empty object is different from null: memory_stats itself is present, and only its usage is
  // absent.
  EXPECT_FALSE(std::get<ContainerStats>(empty).memory_stats->usage.has_value());
  EXPECT_FALSE(std::get<ContainerStats>(empty).cpu_stats->online_cpus.has_value());
}

TEST(ContainerStats, ASampleOfTheWrongShapeSaysWhereItIsWrong) {
  const struct {
    std::string line;
    // The words trace the path from the outside in, one "member" for each level, and end with what
    // was expected there. Numbers in quotes are not converted, and 18446744073709551615 is refused
    // as out of range and not wrapped to a negative value.
    std::string failure;
  } cases[] = {
      {"[]", "expected an object"},
      {R"({"cpu_stats":[]})", "member cpu_stats: expected an object"},
      {R"({"cpu_stats":{"cpu_usage":{"total_usage":"1"}}})",
       "member cpu_stats: member cpu_usage: member total_usage: expected an integer"},
      {R"({"memory_stats":{"limit":18446744073709551615}})", "member memory_stats: member limit: integer out of range"},
      {R"({"read":1})", "member read: expected a string"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_container_stats(c.line);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << c.line;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, c.failure) << c.line;
  }
}

// Lines and chunks are independent of each other: a sample may span two chunks, and a chunk may
// hold the end of one sample and the whole of the next.
TEST(ContainerStats, SamplesArriveOneByOneAsTheirLinesComplete) {
  JobRuntime runtime;
  const std::string a = sample_line(100, 1024);
  const std::string b = sample_line(200, 2048);
  const std::string c = sample_line(300, 4096);
  // Split across chunks, two in one chunk, a carriage return and a blank line between them.
  ScriptedServer server({chunked_reply(200, {a.substr(0, 40), a.substr(40) + "\r\n" + b, "\n" + c}, 20ms)});
  const DockerClient client = DockerClient::for_address(server.address());
  // Each sample already ends in a newline, so the "\r\n" after the first makes a line holding only
  // a carriage return, and the "\n" before the third makes an empty one. Both have to be skipped;
  // passed to the decoder they would end the stream with a failure in place of the second sample.
  EXPECT_EQ(runtime.run(read_samples(runtime.run(client.container_stats("web/1")))),
            (std::vector<std::string>{"100/1024", "200/2048", "300/4096"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  // The slash in the name is escaped as %2F, so it cannot be taken for a further path segment.
  EXPECT_EQ(requests[0], "GET /v1.40/containers/web%2F1/stats?stream=1 HTTP/1.1\r\nHost: " + server.authority() +
                             "\r\nContent-Type: application/json\r\n\r\n");
}

// The four answers are used in the order in which the calls follow: a refusal, an overlong line, a
// wrong member and a silent stream. The container names do not choose among them.
TEST(ContainerStats, AStatsStreamFailsOnAStatusALongLineALineThatIsNoSampleOrSilence) {
  JobRuntime runtime;
  const std::string sample = sample_line(100, 1024);
  ScriptedReply stalled = open_stream({sample, sample});
  // The head is piece 0 and the first sample piece 1, so the second sample is held back and the
  // stream falls silent after one reading.
  stalled.gate_before = 2;
  ScriptedServer server({reply(404, R"({"message":"No such container: gone"})"),
                         chunked_reply(200, {sample + std::string(3000, 'x') + "\n" + sample}),
                         chunked_reply(200, {sample + R"({"memory_stats":{"usage":true}})" "\n" + sample}), stalled});
  // The line limit of 2,000 bytes leaves room for a normal sample but not for the 3,000 letters
  // sent below. The idle limit is cut to 400 ms so that the stalled stream fails quickly.
  const DockerClient client = DockerClient::for_address(
      server.address(), DockerClient::Settings{.pull_idle_timeout = 400ms, .stats_line_limit = 2000});

  // The status is checked while the stream is being opened, so the failure comes from
  // container_stats and not from a first read.
  const DockerError refused = failure_of(runtime, client.container_stats("gone"));
  EXPECT_EQ(refused.kind(), DockerError::Kind::Status);
  EXPECT_EQ(std::string(refused.what()), "Docker responded with status code 404: No such container: gone");
  // What came before the bad line is still handed out; nothing after it.
  EXPECT_EQ(
      runtime.run(read_samples(runtime.run(client.container_stats("c1")))),
      (std::vector<std::string>{"100/1024", "!invalid stats sample: a line longer than the limit of 2000 bytes"}));
  // A boolean is not taken for the number 1. The bad line is in the same chunk as the good one
  // before it, so the good sample has to be handed out before the failure is raised, and the valid
  // sample after it is never read.
  EXPECT_EQ(runtime.run(read_samples(runtime.run(client.container_stats("c1")))),
            (std::vector<std::string>{
                "100/1024", "!invalid stats sample: member memory_stats: member usage: expected an integer"}));
  // A sample comes every second: a stream silent past the idle limit has stalled.
  EXPECT_EQ(runtime.run(read_samples(runtime.run(client.container_stats("c1")))),
            (std::vector<std::string>{"100/1024",
                                      "!no data from the Docker daemon at " + server.authority() + " for 400 ms"}));
  // The client has given up on the stalled stream by now; opening the gate lets the server go on
  // past the piece it still holds.
  server.open_gate();
}

}  // namespace
}  // namespace zarured::wire
