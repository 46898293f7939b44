// Following a container's log (jobs::follow_logs) against a scripted daemon: the framing cases
// through the whole job, batches, how it ends, stop, and the bound on what waits for the window.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "jobs/follow_logs.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
#include "support/docker_runtime.hpp"
#include "support/log_lines.hpp"
#include "support/log_updates.hpp"
#include "support/scripted_server.hpp"

namespace zarured::jobs {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::log_frame;
using test::open_stream;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;
using test::Updates;

const std::string id = "3f1c9a4e5b6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f";
const std::string running = R"({"Config":{"Tty":false},"State":{"Status":"running","Running":true}})";
const std::string running_tty = R"({"Config":{"Tty":true},"State":{"Status":"running","Running":true}})";
const std::string exited =
    R"({"Config":{"Tty":false},"State":{"Status":"exited","Running":false,"ExitCode":3,)"
    R"("FinishedAt":"2024-05-01T10:00:00.5Z"}})";

// follow_logs on a strand of its own, as jobs::start runs it; the future tells its end.
std::future<void> follow(test::JobRuntime& runtime, const std::string& address, const StopSource& stop,
                         Updates& updates, std::uint64_t tail = 1000) {
  return runtime.start_on(boost::asio::make_strand(runtime.executor()),
                          follow_logs(wire::DockerClient::for_address(address), id, tail, stop, updates.callback()));
}

// The log's answer, whenever its request comes: it goes alongside the inspect, in either order.
// The inspects take the server's replies in turn.
std::vector<test::ScriptedRoute> log_route(ScriptedReply answer) {
  return {test::ScriptedRoute{"GET /v1.40/containers/" + id + "/logs?", std::move(answer)}};
}

LogEnd container_ended(std::int64_t code, std::string at) {
  LogEnd end;
  end.kind = LogEnd::Kind::ContainerEnded;
  end.exit_code = code;
  end.finished_at = std::move(at);
  return end;
}

LogEnd end_of(LogEnd::Kind kind, std::string words = {}) {
  LogEnd end;
  end.kind = kind;
  end.words = std::move(words);
  return end;
}

TEST(FollowLogs, FramingCasesGiveTheirLinesThroughTheJob) {
  test::JobRuntime runtime;
  for (const auto& c : test::log_cases()) {
    if (c.line_limit != wire::LogReader::default_line_limit) {
      continue;
    }
    SCOPED_TRACE(c.what);
    // The pieces one by one, so that most come in reads of their own.
    ScriptedServer server({reply(200, c.tty ? running_tty : running), reply(200, exited)},
                          log_route(chunked_reply(200, c.pieces, 5ms)));
    Updates updates;
    StopSource stop;
    auto done = follow(runtime, server.address(), stop, updates);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_EQ(updates.lines(), c.lines);
    EXPECT_EQ(updates.end(), c.failure.empty() ? container_ended(3, "2024-05-01T10:00:00.5Z")
                                               : end_of(LogEnd::Kind::Failed, c.failure));
    EXPECT_FALSE(updates.anything_after_end());
    // The inspect and the tail first, in either order; the inspect again at the end.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.failure.empty() ? 3U : 2U);
    std::vector<std::string> first_two{requests[0].substr(0, requests[0].find(" HTTP/1.1")),
                                       requests[1].substr(0, requests[1].find(" HTTP/1.1"))};
    std::sort(first_two.begin(), first_two.end());
    EXPECT_EQ(first_two, (std::vector<std::string>{"GET /v1.40/containers/" + id + "/json",
                                                   "GET /v1.40/containers/" + id +
                                                       "/logs?stdout=1&stderr=1&follow=1&tail=1000"}));
    if (c.failure.empty()) {
      EXPECT_TRUE(requests[2].starts_with("GET /v1.40/containers/" + id + "/json ")) << requests[2];
    }
  }
}

TEST(FollowLogs, WhatOneReadCompletesComesAsOneBatch) {
  test::JobRuntime runtime;
  ScriptedReply stream = open_stream({log_frame(1, "a\nb\n") + log_frame(2, "c\n") + log_frame(1, "d"),
                                      log_frame(1, "\ne\n")});
  stream.gate_before = 2;
  ScriptedServer server({reply(200, running)}, log_route(stream));
  Updates updates;
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, updates, 25);
  ASSERT_TRUE(updates.wait_for_lines(3));
  EXPECT_EQ(updates.batches(), (std::vector<std::vector<std::string>>{{"1:a", "1:b", "2:c"}}));
  server.open_gate();
  ASSERT_TRUE(updates.wait_for_lines(5));
  EXPECT_EQ(updates.batches(), (std::vector<std::vector<std::string>>{{"1:a", "1:b", "2:c"}, {"1:d", "1:e"}}));
  const auto requests = server.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) { return r.find("/logs?") != std::string::npos && r.find("&tail=25 ") != std::string::npos; }),
            1);
  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(updates.end().has_value());
}

TEST(FollowLogs, TheEndSaysHowTheLogEnded) {
  test::JobRuntime runtime;
  const std::string gone = R"({"message":"No such container: )" + id + R"("})";
  const std::string gone_words = "Docker responded with status code 404: No such container: " + id;
  const std::string ended_stream = log_frame(1, "last words\n");
  const struct {
    const char* what;
    // The inspects' answers in turn, and the log's.
    std::vector<ScriptedReply> replies;
    ScriptedReply log;
    std::vector<std::string> lines;
    LogEnd end;
  } cases[] = {
      {"the container ended", {reply(200, running), reply(200, exited)}, chunked_reply(200, {ended_stream}),
       {"1:last words"}, container_ended(3, "2024-05-01T10:00:00.5Z")},
      {"the stream ended while the container runs", {reply(200, running), reply(200, running)},
       chunked_reply(200, {ended_stream}), {"1:last words"}, end_of(LogEnd::Kind::StreamEnded)},
      {"removed while followed", {reply(200, running), reply(404, gone)}, chunked_reply(200, {ended_stream}),
       {"1:last words"}, end_of(LogEnd::Kind::Removed, gone_words)},
      {"removed before", {reply(404, gone)}, reply(404, gone), {}, end_of(LogEnd::Kind::Removed, gone_words)},
      {"the daemon refuses the log", {reply(200, running)},
       reply(501, R"({"message":"configured logging driver does not support reading"})"),
       {},
       end_of(LogEnd::Kind::Failed, "Docker responded with status code 501: configured logging driver does not "
                                    "support reading")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.replies, log_route(c.log));
    Updates updates;
    StopSource stop;
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    auto done = follow(runtime, server.address(), stop, updates);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_EQ(captured_err.take(), "");
    EXPECT_EQ(updates.lines(), c.lines);
    EXPECT_EQ(updates.end(), c.end);
  }
  // Nobody answers: the client's words.
  Updates updates;
  auto done = follow(runtime, test::closed_docker_host(), StopSource{}, updates);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  const auto end = updates.end();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, LogEnd::Kind::Failed);
  EXPECT_TRUE(end->words.starts_with("error connecting to the Docker daemon")) << end->words;
}

TEST(FollowLogs, StopEndsItWhateverItWaitsForAndNothingComesAfter) {
  test::JobRuntime runtime;
  enum class When { BeforeItBegan, DuringTheInspect, WaitingForLines };
  for (const When when : {When::BeforeItBegan, When::DuringTheInspect, When::WaitingForLines}) {
    SCOPED_TRACE(static_cast<int>(when));
    // The inspect's answer waits at the gate: its head, then its body.
    const std::string head = test::response_head(200, {"Content-Type: application/json",
                                                       "Content-Length: " + std::to_string(running.size())});
    ScriptedReply held_inspect;
    held_inspect.pieces = {head, running};
    held_inspect.gate_before = 1;
    ScriptedServer server({when == When::DuringTheInspect ? held_inspect : reply(200, running), reply(200, exited)},
                          log_route(open_stream({log_frame(1, "hello\n")})));
    Updates updates;
    StopSource stop;
    if (when == When::BeforeItBegan) {
      stop.stop();
    }
    auto done = follow(runtime, server.address(), stop, updates);
    if (when == When::DuringTheInspect) {
      // The tail is asked for while the inspect's answer still waits.
      ASSERT_TRUE(server.wait_for_requests(2));
      stop.stop();
      server.open_gate();
    }
    if (when == When::WaitingForLines) {
      ASSERT_TRUE(updates.wait_for_lines(1));
      stop.stop();
    }
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_FALSE(updates.end().has_value());
    EXPECT_EQ(updates.lines(), when == When::WaitingForLines ? std::vector<std::string>{"1:hello"}
                                                             : std::vector<std::string>{});
    // Stopped before it began: nothing is asked for. Stopped later: the inspect and the tail, nothing after.
    EXPECT_EQ(server.requests().size(), when == When::BeforeItBegan ? 0U : 2U);
  }
}

TEST(FollowLogs, WhatWaitsForTheWindowStaysWithinItsBound) {
  test::JobRuntime runtime;
  // 20,000 lines of 1,000 bytes: some 20 MB of lines, past the bound and the one read allowed
  // beyond it.
  constexpr std::size_t line_count = 20'000;
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i < line_count; ++i) {
    piece += log_frame(1, std::string(999, static_cast<char>('a' + i % 26)) + "\n");
    if (piece.size() > 60'000) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  pieces.push_back(piece);
  ScriptedServer server({reply(200, running), reply(200, exited)}, log_route(chunked_reply(200, pieces)));
  Updates updates;
  updates.hold();
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, updates);
  // When an assertion below fails, the job is stopped and its end waited for before the updates
  // it writes to go.
  struct EndOfJob {
    StopSource& stop;
    Updates& updates;
    std::future<void>& done;
    ~EndOfJob() {
      stop.stop();
      updates.release();
      (void)done.wait_for(30s);
    }
  } end_of_job{stop, updates, done};
  // The window takes nothing: the job stops reading once the bound is passed.
  ASSERT_TRUE(updates.wait_for_held_bytes_over(max_log_bytes_in_flight, 30s)) << updates.held_bytes();
  const std::size_t taken = updates.settled();
  EXPECT_LT(taken, line_count);
  // At most one batch's lines past it (what the reads that completed at once gathered).
  EXPECT_LT(updates.held_bytes(), max_log_bytes_in_flight + 2 * 1024 * 1024);
  EXPECT_EQ(done.wait_for(0ms), std::future_status::timeout);
  // Once the window takes them, the rest comes.
  updates.release();
  // Unoptimized and under AddressSanitizer on a busy machine, the rest takes seconds.
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(updates.lines().size(), line_count);
  EXPECT_EQ(updates.end(), container_ended(3, "2024-05-01T10:00:00.5Z"));
}

}  // namespace
}  // namespace zarured::jobs
