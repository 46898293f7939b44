// Following a container's log (jobs::follow_logs) against the real daemon of the docker_peer
// fixture (DOCKER_HOST), with containers of zarured-sample:latest (busybox) made by the docker CLI.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "jobs/follow_logs.hpp"
#include "support/docker_runtime.hpp"
#include "support/log_lines.hpp"
#include "support/log_updates.hpp"

namespace zarured::jobs {
namespace {

using namespace std::chrono_literals;
using test::Updates;

// The daemon's containers made by a test, removed when it ends.
class Containers {
 public:
  Containers() {
    const char* host = std::getenv("DOCKER_HOST");
    EXPECT_NE(host, nullptr);
    host_ = host != nullptr ? host : "";
  }
  Containers(const Containers&) = delete;
  Containers& operator=(const Containers&) = delete;
  ~Containers() {
    for (const auto& id : made_) {
      (void)std::system(("/usr/bin/docker -H " + host_ + " rm -f " + id + " >/dev/null 2>&1").c_str());
    }
  }

  // Starts a container of zarured-sample:latest running `script` (no single quotes) with sh,
  // with `options` for docker run; its ID. Without a script, the image's own command.
  std::string run(const std::string& options, const std::string& script = {}) {
    std::string command = "/usr/bin/docker -H " + host_ + " run -d " + options + " zarured-sample:latest";
    if (!script.empty()) {
      command += " sh -c '" + script + "'";
    }
    std::string id;
    if (FILE* out = ::popen(command.c_str(), "r")) {
      std::array<char, 256> buffer{};
      while (std::fgets(buffer.data(), buffer.size(), out) != nullptr) {
        id += buffer.data();
      }
      ::pclose(out);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) {
      id.pop_back();
    }
    EXPECT_EQ(id.size(), 64U) << command << " gave " << id;
    made_.push_back(id);
    return id;
  }

 private:
  std::string host_;
  std::vector<std::string> made_;
};

std::future<void> follow(test::JobRuntime& runtime, const std::string& id, std::uint64_t tail, const StopSource& stop,
                         Updates& updates) {
  return runtime.start_on(boost::asio::make_strand(runtime.executor()),
                          follow_logs(wire::DockerClient::from_environment(), id, tail, stop, updates.callback()));
}

// The lines of one stream, in order.
std::vector<std::string> of_stream(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) {
      out.push_back(line);
    }
  }
  return out;
}

TEST(FollowLogsPeer, AContainerThatPrintsAndExitsAtOnce) {
  test::JobRuntime runtime;
  Containers containers;
  const std::string id = containers.run(
      "", R"(echo out 1; echo err 1 >&2; printf "\033[31mred\033[0m\n"; printf "bin \377 end\tx\n"; )"
          R"(echo err 2 >&2; head -c 100000 /dev/zero | tr "\000" x; exit 3)");
  Updates updates;
  auto done = follow(runtime, id, 1000, StopSource{}, updates);
  ASSERT_TRUE(updates.wait_for_end(30s));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  done.get();
  const auto lines = updates.lines();
  // The daemon keeps each stream's order; between the two, the order of its copies.
  auto out = of_stream(lines, "1:");
  ASSERT_EQ(out.size(), 4U);
  // The 100,000 bytes came in frames of 16 KiB: cut once, at 16 KiB.
  EXPECT_TRUE(out.back() == "1:" + std::string(16384, 'x') + "{cut| [cut at 16 KiB]}")
      << out.back().size() << " bytes: " << out.back().substr(0, 40) << "..." << out.back().substr(out.back().size() - 40);
  out.pop_back();
  EXPECT_EQ(out, (std::vector<std::string>{"1:out 1", "1:{P1|red}", "1:bin {inv|\xC2\xBF} end       x"}));
  EXPECT_EQ(of_stream(lines, "2:"), (std::vector<std::string>{"2:err 1", "2:err 2"}));
  const auto end = updates.end();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, LogEnd::Kind::ContainerEnded);
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_TRUE(end->finished_at.starts_with("20")) << end->finished_at;
}

TEST(FollowLogsPeer, AContainerWithATerminal) {
  test::JobRuntime runtime;
  Containers containers;
  const std::string id = containers.run("-t", R"(printf "a\nb\n"; printf "\033[32mgreen\033[0m\n"; echo err >&2)");
  Updates updates;
  auto done = follow(runtime, id, 1000, StopSource{}, updates);
  ASSERT_TRUE(updates.wait_for_end(30s));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  // One stream: what went to stderr is on it too.
  EXPECT_EQ(updates.lines(), (std::vector<std::string>{"1:a", "1:b", "1:{P2|green}", "1:err"}));
  EXPECT_EQ(updates.end()->exit_code, 0);
}

TEST(FollowLogsPeer, LinesComeWhileTheContainerPrints) {
  test::JobRuntime runtime;
  Containers containers;
  const std::string id = containers.run("", "for i in 1 2 3 4 5 6; do echo line $i; sleep 0.5; done");
  Updates updates;
  auto done = follow(runtime, id, 1000, StopSource{}, updates);
  ASSERT_TRUE(updates.wait_for_end(30s));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(updates.lines(),
            (std::vector<std::string>{"1:line 1", "1:line 2", "1:line 3", "1:line 4", "1:line 5", "1:line 6"}));
  // Each line as it was written, half a second apart, not in one lump at the end.
  const auto first = updates.time_of("1:line 1");
  const auto fifth = updates.time_of("1:line 5");
  ASSERT_TRUE(first && fifth);
  EXPECT_GE(*fifth - *first, 1500ms);
  EXPECT_GE(updates.end_time() - *first, 2500ms);
  EXPECT_EQ(updates.end()->kind, LogEnd::Kind::ContainerEnded);
}

TEST(FollowLogsPeer, TheTailAndALargerOne) {
  test::JobRuntime runtime;
  Containers containers;
  const std::string id = containers.run("", R"(i=1; while [ $i -le 50 ]; do echo n $i; i=$((i+1)); done)");
  // Until it has ended, so that both requests see the whole log.
  {
    Updates whole;
    auto done = follow(runtime, id, 1000, StopSource{}, whole);
    ASSERT_TRUE(whole.wait_for_end(30s));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(whole.lines().size(), 50U);
  }
  for (const std::uint64_t tail : {std::uint64_t{10}, std::uint64_t{25000}}) {
    SCOPED_TRACE(tail);
    Updates updates;
    auto done = follow(runtime, id, tail, StopSource{}, updates);
    ASSERT_TRUE(updates.wait_for_end(30s));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    std::vector<std::string> expected;
    for (std::uint64_t n = tail < 50 ? 51 - tail : 1; n <= 50; ++n) {
      expected.push_back("1:n " + std::to_string(n));
    }
    EXPECT_EQ(updates.lines(), expected);
    EXPECT_EQ(updates.end()->kind, LogEnd::Kind::ContainerEnded);
  }
}

TEST(FollowLogsPeer, StopClosesTheLogOfARunningContainer) {
  test::JobRuntime runtime;
  Containers containers;
  // The image's own command: runs silent until stopped.
  const std::string id = containers.run("");
  Updates updates;
  StopSource stop;
  auto done = follow(runtime, id, 1000, stop, updates);
  // It waits for lines without a time limit.
  EXPECT_EQ(done.wait_for(1500ms), std::future_status::timeout);
  stop.stop();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  done.get();
  EXPECT_TRUE(updates.lines().empty());
  EXPECT_FALSE(updates.end().has_value());
}

}  // namespace
}  // namespace zarured::jobs
