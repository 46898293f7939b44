// A container's resource use in one answer: the one-shot stats reader (cgroup v1 and v2 forms), the
// processes' reader, and the client's requests.

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "support/docker_runtime.hpp"
#include "support/scripted_server.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_client.hpp"

namespace zarured::wire {
namespace {

using test::failure_of;
using test::JobRuntime;
using test::reply;
using test::ScriptedServer;

// A one-shot answer of dockerd 20.10 on cgroup v2: no precpu sample, two interfaces, two devices.
const std::string v2_answer =
    R"({"read":"2027-01-04T09:00:01.5Z","preread":"0001-01-01T00:00:00Z","pids_stats":{"current":3},)"
    R"("blkio_stats":{"io_service_bytes_recursive":[{"major":8,"minor":0,"op":"read","value":4096},)"
    R"({"major":8,"minor":0,"op":"write","value":100},{"major":8,"minor":16,"op":"read","value":1}],)"
    R"("io_serviced_recursive":null},)"
    R"("cpu_stats":{"cpu_usage":{"total_usage":7000000000,"usage_in_kernelmode":1,"usage_in_usermode":2},)"
    R"("system_cpu_usage":900000000000,"online_cpus":4,"throttling_data":{"periods":0}},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":0,"usage_in_kernelmode":0,"usage_in_usermode":0},"throttling_data":{}},)"
    R"("memory_stats":{"usage":50000000,"stats":{"anon":40000000,"inactive_file":6000000,"active_file":100},)"
    R"("limit":8000000000},"name":"/web","id":"c1",)"
    R"("networks":{"eth0":{"rx_bytes":1000,"tx_bytes":20},"eth1":{"rx_bytes":1,"tx_bytes":2}}})";

// The same on cgroup v1: the hierarchy's total_inactive_file, operations in capitals, and the
// stream's precpu sample.
const std::string v1_answer =
    R"({"blkio_stats":{"io_service_bytes_recursive":[{"major":8,"minor":0,"op":"Read","value":10},)"
    R"({"major":8,"minor":0,"op":"Write","value":20},{"major":8,"minor":0,"op":"Total","value":30}]},)"
    R"("cpu_stats":{"cpu_usage":{"total_usage":300},"system_cpu_usage":2000,"online_cpus":2},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":1000},)"
    R"("memory_stats":{"usage":9000,"stats":{"cache":5000,"inactive_file":1,"total_inactive_file":4000},)"
    R"("limit":9223372036854771712}})";

// Both cgroup forms have to come out in the same UsageSample fields, so code that uses a sample
// need not know which form the daemon sent. The further answers cover sums that would overflow and
// a container without counters.
TEST(ContainerUsage, AnAnswerOfEitherCgroupFormReadsAsItsCountersWithNetworksAndDevicesSummed) {
  const auto v2 = decode_usage_sample(v2_answer);
  ASSERT_TRUE(std::holds_alternative<UsageSample>(v2)) << std::get<DecodeFailure>(v2).message;
  const UsageSample& a = std::get<UsageSample>(v2);
  EXPECT_EQ(a.cpu_total, 7000000000);
  EXPECT_EQ(a.system_total, 900000000000);
  EXPECT_EQ(a.online_cpus, 4);
  // A one-shot answer's precpu sample is zeros without the host's counter: no CPU share from it.
  EXPECT_EQ(a.previous_cpu_total, 0);
  EXPECT_FALSE(a.previous_system_total.has_value());
  EXPECT_EQ(a.memory_usage, 50000000);
  EXPECT_EQ(a.memory_limit, 8000000000);
  // The v2 answer has no total_inactive_file, so the plain inactive_file is the one used.
  EXPECT_EQ(a.inactive_file, 6000000);
  // eth0 and eth1 are added up: 1000 + 1 received and 20 + 2 sent.
  EXPECT_EQ(a.net_received, 1001);
  EXPECT_EQ(a.net_sent, 22);
  // Reads are summed over the devices 8:0 and 8:16, 4096 + 1. Only the first device has a write
  // entry, so the written total is its 100 alone.
  EXPECT_EQ(a.block_read, 4097);
  EXPECT_EQ(a.block_written, 100);

  const auto v1 = decode_usage_sample(v1_answer);
  ASSERT_TRUE(std::holds_alternative<UsageSample>(v1)) << std::get<DecodeFailure>(v1).message;
  const UsageSample& b = std::get<UsageSample>(v1);
  // With a precpu section that carries both counters the two earlier values are filled in, unlike
  // in the one-shot answer above.
  EXPECT_EQ(b.previous_cpu_total, 100);
  EXPECT_EQ(b.previous_system_total, 1000);
  // v1's own inactive_file is the cgroup's alone; the hierarchy's total is what counts.
  EXPECT_EQ(b.inactive_file, 4000);
  // "Read" and "Write" count like the lower-case names of v2. The "Total" entry of 30 repeats the
  // other two, so it has to be left out; adding it to either sum would count bytes twice.
  EXPECT_EQ(b.block_read, 10);
  EXPECT_EQ(b.block_written, 20);
  // The v1 answer has no networks member at all. A sum over nothing is 0 and not an absent value.
  EXPECT_EQ(b.net_received, 0);

  // Sums of what a daemon may send are held at the bound rather than overflowing.
  const auto huge = decode_usage_sample(
      R"({"networks":{"a":{"rx_bytes":9223372036854775807},"b":{"rx_bytes":9223372036854775807}}})");
  ASSERT_TRUE(std::holds_alternative<UsageSample>(huge));
  // Two interfaces at the largest signed 64-bit value would add up to about twice the range, which
  // is undefined behaviour for signed integers. The sum stays at 9223372036854775807 instead.
  EXPECT_EQ(std::get<UsageSample>(huge).net_received, 9223372036854775807);

  // A container that is not running: the daemon's answer has its name and ID, and no counters.
  const auto stopped = decode_usage_sample(
      R"({"read":"0001-01-01T00:00:00Z","cpu_stats":{"cpu_usage":{"total_usage":0},"throttling_data":{}},)"
      R"("precpu_stats":null,"memory_stats":{},"blkio_stats":{"io_service_bytes_recursive":null},"networks":null,)"
      R"("name":"/web","id":"c1"})");
  // Null in place of the precpu section, the list of device entries or the networks is accepted as
  // "nothing to report" and is not a failure of shape.
  ASSERT_TRUE(std::holds_alternative<UsageSample>(stopped)) << std::get<DecodeFailure>(stopped).message;
  // Missing counters stay absent and do not turn into 0, so a stopped container cannot be mistaken
  // for one that was measured and uses nothing.
  EXPECT_FALSE(std::get<UsageSample>(stopped).system_total.has_value());
  EXPECT_FALSE(std::get<UsageSample>(stopped).memory_usage.has_value());
}

TEST(ContainerUsage, AnAnswerOfTheWrongShapeSaysWhereItIsWrong) {
  const struct {
    std::string body;
    // Text that is not JSON fails before any member is looked at, so those messages have no path;
    // input that breaks off is told apart from input that is wrong. In the other messages list
    // positions count from 0 and interfaces are named by their key. A fraction such as 1.5 is
    // refused and not rounded.
    std::string failure;
  } cases[] = {
      {"[]", "expected an object"},
      {"{", "invalid JSON: incomplete JSON"},
      {R"({"cpu_stats":[]})", "member cpu_stats: expected an object"},
      {R"({"cpu_stats":{"cpu_usage":{"total_usage":"1"}}})",
       "member cpu_stats: member cpu_usage: member total_usage: expected an integer"},
      {R"({"precpu_stats":{"system_cpu_usage":true}})",
       "member precpu_stats: member system_cpu_usage: expected an integer"},
      {R"({"memory_stats":{"stats":{"inactive_file":-}}})", "invalid JSON: syntax error"},
      {R"({"memory_stats":{"stats":{"total_inactive_file":"x"}}})",
       "member memory_stats: member stats: member total_inactive_file: expected an integer"},
      {R"({"networks":{"eth0":3}})", "member networks: member eth0: expected an object"},
      {R"({"networks":{"eth0":{"rx_bytes":1.5}}})", "member networks: member eth0: member rx_bytes: expected an integer"},
      {R"({"blkio_stats":{"io_service_bytes_recursive":{}}})",
       "member blkio_stats: member io_service_bytes_recursive: expected a list"},
      {R"({"blkio_stats":{"io_service_bytes_recursive":[{"op":3}]}})",
       "member blkio_stats: member io_service_bytes_recursive: element 0: member op: expected a string"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_usage_sample(c.body);
    // The variant has to hold the failure before std::get reads it. The input is printed with each
    // check, since the loop gives no other hint of which case failed.
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << c.body;
    EXPECT_EQ(std::get<DecodeFailure>(decoded).message, c.failure) << c.body;
  }
}

// Each row is a list of strings in the order of the titles, so a PID stays text and nothing is
// converted.
TEST(ContainerUsage, ProcessesReadAsTitlesAndRows) {
  const auto top = decode_container_top(
      R"({"Titles":["UID","PID","CMD"],"Processes":[["root","10","sleep 1"],["root","11","sh"]]})");
  ASSERT_TRUE(std::holds_alternative<ContainerTop>(top)) << std::get<DecodeFailure>(top).message;
  EXPECT_EQ(std::get<ContainerTop>(top).titles, (std::vector<std::string>{"UID", "PID", "CMD"}));
  EXPECT_EQ(std::get<ContainerTop>(top).processes,
            (std::vector<std::vector<std::string>>{{"root", "10", "sleep 1"}, {"root", "11", "sh"}}));
  // Null for both members reads as empty lists, so a caller can loop over the processes without a
  // special case.
  const auto none = decode_container_top(R"({"Titles":null,"Processes":null})");
  ASSERT_TRUE(std::holds_alternative<ContainerTop>(none));
  EXPECT_TRUE(std::get<ContainerTop>(none).processes.empty());
  const auto bad = decode_container_top(R"({"Processes":[["a",1]]})");
  ASSERT_TRUE(std::holds_alternative<DecodeFailure>(bad));
  // The first number is the row and the second the cell, both from 0: "a" is accepted, and the
  // bare 1 after it is not turned into text.
  EXPECT_EQ(std::get<DecodeFailure>(bad).message, "member Processes: element 0: element 1: expected a string");
}

// Four answers serve two clients of one server in the order of the calls: usage, processes, the
// usage that is too large, and the refusal.
TEST(ContainerUsage, OneShotIsAskedUnderApi141AndAnAnswerPastItsLimitFails) {
  JobRuntime runtime;
  ScriptedServer server({reply(200, v2_answer), reply(200, R"({"Titles":["PID"],"Processes":[["1"]]})"),
                         reply(200, v2_answer), reply(404, R"({"message":"No such container: gone"})")});
  const DockerClient client = DockerClient::for_address(server.address());
  // Shows that a whole answer passes under the default limit, so the failure of the same body
  // further down can come only from the smaller limit.
  EXPECT_EQ(runtime.run(client.container_usage("web/1")).cpu_total, 7000000000);
  EXPECT_EQ(runtime.run(client.container_top("web")).processes.size(), 1U);
  const auto requests = server.requests();
  // Taken before the later calls, so the server has recorded just these two requests.
  ASSERT_EQ(requests.size(), 2U);
  // Only the request line is compared, up to the first line break. The one-shot parameter came
  // with API version 1.41, so this path alone names that version; the process list beside it stays
  // at 1.40.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /v1.41/containers/web%2F1/stats?stream=false&one-shot=true HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /v1.40/containers/web/top HTTP/1.1");

  // A second client with a limit of 100 bytes, far below the size of v2_answer, which is the
  // server's third answer.
  const DockerClient small = DockerClient::for_address(server.address(), DockerClient::Settings{.usage_limit = 100});
  // Only the figure of the limit is looked for in the message, so the wording around it may change
  // without breaking the test.
  EXPECT_NE(std::string(failure_of(runtime, small.container_usage("web")).what()).find("100"), std::string::npos);
  EXPECT_EQ(std::string(failure_of(runtime, client.container_usage("gone")).what()),
            "Docker responded with status code 404: No such container: gone");
}

}  // namespace
}  // namespace zarured::wire
