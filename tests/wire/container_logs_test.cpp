// A container's record and its log through the Docker client, against a scripted daemon.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "support/docker_runtime.hpp"
#include "support/log_lines.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_client.hpp"

namespace zarured::wire {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::JobRuntime;
using test::log_frame;
using test::open_stream;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;

// All 64 characters are hexadecimal digits, so a URL path carries the ID unescaped and the
// expected requests below can splice it in as it is.
const std::string id = "3f1c9a4e5b6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f";

// Every line of the stream to its end, shown; a failure as "!" and its words, last.
boost::asio::awaitable<std::vector<std::string>> read_lines(LogStream stream) {
  // The stream is a by-value parameter, so the coroutine's frame owns it through every suspended
  // read; a caller may move its stream in and let its own variable go.
  std::vector<std::string> out;
  try {
    while (auto lines = co_await stream.next()) {
      // The end of the stream is an empty optional, which stops the loop. A batch that is present
      // but holds no lines would make a reader wake for nothing, so it counts as a failure.
      EXPECT_FALSE(lines->empty());
      for (auto& line : test::shown(*lines)) {
        out.push_back(std::move(line));
      }
    }
  } catch (const DockerError& e) {
    // Lines read before the failure stay in the result, so a test can check in one comparison both
    // what was delivered and how the stream ended. Only DockerError is turned into text; another
    // exception leaves the coroutine.
    out.push_back(std::string("!") + e.what());
  }
  co_return out;
}

// Each case gets a runtime, a server with one answer and a client of its own, so the single
// recorded request can belong only to that case's call. What the answers decode to is left to the
// tests further down.
TEST(ContainerLogs, EachOperationSendsExactlyItsRequest) {
  const struct {
    std::string_view what;
    // The client is passed by value so that the coroutine's frame holds it, since the caller
    // passes a temporary. The lambdas capture nothing: captures would live in the closure object
    // and not in the coroutine's frame.
    std::function<boost::asio::awaitable<void>(DockerClient)> call;
    ScriptedReply answer;
    std::string request;  // with HOST standing for the authority
  } cases[] = {
      {"inspect", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.inspect_container(id); },
       reply(200, "{}"),
       "GET /v1.40/containers/" + id + "/json HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"inspect with an ID that is no path segment",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.inspect_container("../x?y#"); },
       reply(200, "{}"),
       "GET /v1.40/containers/..%2Fx%3Fy%23/json HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"logs, followed",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // Default options stand in the expected request as follow=1 and tail=1000, with both
         // output streams asked for and no timestamps parameter. The lines are discarded, and a
         // failed read would be too, because read_lines turns it into text; only the request is
         // judged here.
         LogStream stream = co_await c.container_logs(id, LogOptions{});
         co_await read_lines(std::move(stream));
       },
       chunked_reply(200, {log_frame(1, "a\n")}),
       "GET /v1.40/containers/" + id +
           "/logs?stdout=1&stderr=1&follow=1&tail=1000 HTTP/1.1\r\nHost: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"logs, a larger tail, not followed",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // With a TTY the body is plain text and not frames, which is why this answer has no
         // log_frame. A false follow is sent as follow=0 and not left out, and the slash in "a/b"
         // has to become %2F or it would split the path segment.
         const LogOptions options{.tty = true, .tail = 25000, .follow = false};
         LogStream stream = co_await c.container_logs("a/b", options);
         co_await read_lines(std::move(stream));
       },
       chunked_reply(200, {"a\r\n"}),
       "GET /v1.40/containers/a%2Fb/logs?stdout=1&stderr=1&follow=0&tail=25000 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"logs with their times",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // The timestamps parameter appears only when it is asked for: the two log cases above
         // expect a query that ends at tail.
         const LogOptions options{.tty = false, .tail = 10, .follow = true, .timestamps = true};
         LogStream stream = co_await c.container_logs(id, options);
         co_await read_lines(std::move(stream));
       },
       chunked_reply(200, {log_frame(1, "2024-01-02T03:04:05.000000000Z a\n")}),
       "GET /v1.40/containers/" + id +
           "/logs?stdout=1&stderr=1&follow=1&tail=10&timestamps=1 HTTP/1.1\r\nHost: HOST\r\n"
           "Content-Type: application/json\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobRuntime runtime;
    ScriptedServer server({c.answer});
    runtime.run(c.call(DockerClient::for_address(server.address())));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    std::string expected = c.request;
    // The authority is known only once the server exists, so it is filled in here. The search is
    // case-sensitive and therefore passes over the header name "Host" to the placeholder. A case
    // without the placeholder would make replace throw, as find would return npos.
    expected.replace(expected.find("HOST"), 4, server.authority());
    // The whole request is compared, so an added header, another order of parameters or a missing
    // blank line fails the case.
    EXPECT_EQ(requests[0], expected);
  }
}

// The server's four answers are used up in order, one for each inspect call below, whatever ID the
// call names. Adding or moving a call shifts every answer after it.
TEST(ContainerLogs, InspectReadsTheTerminalAndTheStateAndFailsForAnUnknownContainer) {
  JobRuntime runtime;
  ScriptedServer server({
      reply(200, R"({"Id":")" + id + R"(","Config":{"Tty":true,"Env":["A=1"]},"State":{"Status":"exited",)"
                 R"("Running":false,"ExitCode":3,"FinishedAt":"2024-05-01T10:00:00.5Z","Pid":0}})"),
      reply(200, R"({"Config":{"Tty":null},"State":{}})"),
      reply(200, R"({"Config":{"Tty":"yes"}})"),
      reply(404, R"({"message":"No such container: x"})"),
  });
  const DockerClient client = DockerClient::for_address(server.address());
  const ContainerInspect full = runtime.run(client.inspect_container(id));
  EXPECT_EQ(full.Id, id);
  // Config and State are optional, so their presence is asserted before they are dereferenced; an
  // EXPECT would go on into an empty optional.
  ASSERT_TRUE(full.Config && full.State);
  EXPECT_EQ(full.Config->Tty, true);
  EXPECT_EQ(full.State->Status, "exited");
  EXPECT_EQ(full.State->Running, false);
  EXPECT_EQ(full.State->ExitCode, 3);
  EXPECT_EQ(full.State->FinishedAt, "2024-05-01T10:00:00.5Z");
  const ContainerInspect sparse = runtime.run(client.inspect_container(id));
  ASSERT_TRUE(sparse.Config && sparse.State);
  // A Tty that is null and a Running that is missing both read as absent. Neither becomes false,
  // so a caller can tell "not stated" from "no".
  EXPECT_FALSE(sparse.Config->Tty.has_value());
  EXPECT_FALSE(sparse.State->Running.has_value());
  try {
    (void)runtime.run(client.inspect_container(id));
    ADD_FAILURE() << "a Tty that is no boolean decoded";
  } catch (const DockerError& e) {
    // A well-formed answer with a wrong type is a Decode failure. Its words give the request
    // without the API version, then the path to the member, here Config and then Tty.
    EXPECT_EQ(e.kind(), DockerError::Kind::Decode);
    EXPECT_EQ(std::string(e.what()), "invalid answer to GET /containers/" + id +
                                         "/json: member Config: member Tty: expected true or false");
  }
  try {
    (void)runtime.run(client.inspect_container("x"));
    ADD_FAILURE() << "an unknown container was found";
  } catch (const DockerError& e) {
    // The status stays available as a number beside the text, and the text ends with the message
    // member of the daemon's JSON body.
    EXPECT_EQ(e.status(), 404U);
    EXPECT_EQ(std::string(e.what()), "Docker responded with status code 404: No such container: x");
  }
}

// The body is valid JSON of 2,009 bytes: 2,000 letters and 9 bytes of syntax around them. Against
// a limit of 1,000 only its size can be the reason for refusing it, which the check of the kind
// confirms.
TEST(ContainerLogs, InspectAnswersHaveTheirSizeLimit) {
  JobRuntime runtime;
  ScriptedServer server({reply(200, R"({"Id":")" + std::string(2000, 'a') + R"("})")});
  const DockerClient client = DockerClient::for_address(server.address(), DockerClient::Settings{.inspect_limit = 1000});
  try {
    (void)runtime.run(client.inspect_container(id));
    ADD_FAILURE() << "an answer past the limit was read";
  } catch (const DockerError& e) {
    EXPECT_EQ(e.kind(), DockerError::Kind::TooLarge) << e.what();
  }
}

TEST(ContainerLogs, LinesComeAsTheReadsThatEndThemArrive) {
  JobRuntime runtime;
  // Two lines and the start of a third; at the gate its end and a stderr line.
  ScriptedReply held = open_stream({log_frame(1, "one\ntwo\nthr"), log_frame(1, "ee\n") + log_frame(2, "err\n")});
  // Pieces count from 0 with the head as the first, so piece 1 holds "one", "two" and "thr", and
  // piece 2, which completes "three", is held until open_gate.
  held.gate_before = 2;
  ScriptedServer server({held});
  const DockerClient client = DockerClient::for_address(server.address());
  // The request and the reads of this stream run on one strand, so no two of its operations
  // overlap although the test's own thread starts them.
  const auto strand = boost::asio::make_strand(runtime.executor());
  LogStream stream = runtime.run_on(strand, client.container_logs(id, LogOptions{}));
  // What one read completes comes together.
  const auto first = runtime.run_on(strand, stream.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(test::shown(*first), (std::vector<std::string>{"1:one", "1:two"}));
  // "thr" has arrived but has no newline yet. The read has to go on waiting and must return
  // neither the fragment nor an empty batch, hence the expected timeout.
  auto waiting = runtime.start_on(strand, stream.next());
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  server.open_gate();
  // The bound of 10 seconds turns a read that never completes into a failed assertion; calling
  // get() straight away would block the test for good.
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  std::vector<std::string> rest;
  for (const auto& line : test::shown(*waiting.get())) {
    rest.push_back(line);
  }
  // Both orders of arrival are right, so a batch of one line is followed by a second read. The
  // comparison afterwards holds for one batch of two lines and for two batches of one.
  if (rest.size() == 1) {
    // The two frames may come in two reads.
    rest.push_back(test::shown(*runtime.run_on(strand, stream.next())).at(0));
  }
  // The fragment "thr" from one frame is joined with "ee" from the next, while the stderr line
  // stays a line of its own under its stream number 2.
  EXPECT_EQ(rest, (std::vector<std::string>{"1:three", "2:err"}));
}

// A busy container's lines whose bytes have all arrived come in one batch, however many reads
// they take (a long log's last lines at once); what comes later, later.
TEST(ContainerLogs, LinesWhoseBytesHaveArrivedComeInOneBatch) {
  JobRuntime runtime;
  // 1,000 lines of some 80 bytes, each frame in a chunk and a write of its own, then one line at
  // the gate.
  std::vector<std::string> pieces;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = "line " + std::to_string(i) + " " + std::string(64, static_cast<char>('a' + i % 26));
    pieces.push_back(log_frame(1, text + "\n"));
    expected.push_back("1:" + text);
  }
  pieces.push_back(log_frame(2, "later\n"));
  ScriptedReply held = open_stream(pieces);
  held.gate_before = pieces.size();  // the head is the first piece
  ScriptedServer server({held});
  const DockerClient client = DockerClient::for_address(server.address());
  const auto strand = boost::asio::make_strand(runtime.executor());
  LogStream stream = runtime.run_on(strand, client.container_logs(id, LogOptions{}));
  // Every write before the gate has reached the socket.
  std::this_thread::sleep_for(300ms);
  // A single call has to return all 1,000 lines. An implementation that handed out lines after
  // each read from the socket would return only the first part of them here.
  const auto first = runtime.run_on(strand, stream.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(test::shown(*first), expected);
  // The large batch was returned without waiting for the held line, and with nothing more arrived
  // the next read has to wait until the gate opens.
  auto waiting = runtime.start_on(strand, stream.next());
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  server.open_gate();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(test::shown(*waiting.get()), std::vector<std::string>{"2:later"});
}

// A log asked for before the container's TTY flag was known is read as it says once it is.
TEST(ContainerLogs, TheFramingMayBeSetAfterTheRequestBeforeTheFirstRead) {
  JobRuntime runtime;
  const std::string framed = log_frame(1, "framed\n");
  ScriptedServer server({chunked_reply(200, {framed}), chunked_reply(200, {framed})});
  const DockerClient client = DockerClient::for_address(server.address());
  // The request is made with the opposite flag each time, so the expected lines can come only from
  // frame_as and not from the options given to container_logs.
  for (const bool tty : {false, true}) {
    SCOPED_TRACE(tty);
    LogStream stream = runtime.run(client.container_logs(id, LogOptions{.tty = !tty}));
    ASSERT_NE(stream.framer(), nullptr);
    // Has to come before the first read, as bytes already split under the wrong framing could not
    // be taken back.
    stream.framer()->frame_as(tty);
    // Read as a TTY's text, the frame's 8-byte header becomes part of the line and shows as
    // control characters: ^A is stream 1, and the closing ^G is the length 7, that of "framed" and
    // its newline. Read as frames, the header disappears and only the payload is left.
    EXPECT_EQ(runtime.run(read_lines(std::move(stream))),
              tty ? std::vector<std::string>{"1:{ctl|^A^@^@^@^@^@^@^G}framed"} : std::vector<std::string>{"1:framed"});
  }
  // A default-constructed stream has no framer, so code that may hold one has to check the pointer
  // before it calls frame_as.
  EXPECT_EQ(LogStream().framer(), nullptr);
}

// Unfinished lines are kept for each stream separately, so both "no newline" on stdout and
// "partial" on stderr come out when the body ends. Neither may be dropped for want of its newline,
// and a body that ends properly adds no failure line.
TEST(ContainerLogs, TheEndOfTheBodyHandsOutTheLastLinesThenNothing) {
  JobRuntime runtime;
  ScriptedServer server({chunked_reply(200, {log_frame(1, "done\nno newline"), log_frame(2, "partial")}, 20ms),
                         chunked_reply(200, {"tty\r\nlast"}, 20ms)});
  const DockerClient client = DockerClient::for_address(server.address());
  EXPECT_EQ(runtime.run(read_lines(runtime.run(client.container_logs(id, LogOptions{})))),
            (std::vector<std::string>{"1:done", "1:no newline", "2:partial"}));
  // Without frames all text counts as stream 1, and the carriage return before the newline belongs
  // to the line ending and not to the line.
  EXPECT_EQ(runtime.run(read_lines(runtime.run(client.container_logs(id, LogOptions{.tty = true})))),
            (std::vector<std::string>{"1:tty", "1:last"}));
}

TEST(ContainerLogs, AStreamHasNoTimeLimitWhileOpen) {
  JobRuntime runtime;
  // The pause of 1,200 ms given to the answer below is four times each of these limits, so a limit
  // wrongly applied to an open log would end it before "after". A container may be silent for any
  // length of time; the stats stream, in contrast, does fail on pull_idle_timeout.
  const DockerClient::Settings quick{.head_timeout = 300ms, .body_timeout = 300ms, .pull_idle_timeout = 300ms};
  ScriptedServer server({chunked_reply(200, {log_frame(1, "before\n"), log_frame(1, "after\n")}, 1200ms)});
  const DockerClient client = DockerClient::for_address(server.address(), quick);
  EXPECT_EQ(runtime.run(read_lines(runtime.run(client.container_logs(id, LogOptions{})))),
            (std::vector<std::string>{"1:before", "1:after"}));
}

// The answer stays open after "hello", so nothing but close() can end the second read.
TEST(ContainerLogs, ClosingAStreamEndsTheReadThatWaits) {
  JobRuntime runtime;
  ScriptedServer server({open_stream({log_frame(1, "hello\n")})});
  const DockerClient client = DockerClient::for_address(server.address());
  const auto strand = boost::asio::make_strand(runtime.executor());
  LogStream stream = runtime.run_on(strand, client.container_logs(id, LogOptions{}));
  EXPECT_TRUE(runtime.run_on(strand, stream.next()).has_value());
  auto waiting = runtime.start_on(strand, stream.next());
  // The timeout shows that the read is really suspended before close() is posted; otherwise the
  // test might only cover closing an idle stream.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // Posted to the strand the read runs on, because closing from the test's thread could touch the
  // stream while the read uses it. The lambda holds a reference, so the stream has to outlive it.
  boost::asio::post(strand, [&stream] { stream.close(); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // A close asked for by the owner is an ordinary end: an empty optional and no exception. Later
  // reads answer the same way.
  EXPECT_FALSE(waiting.get().has_value());
  EXPECT_FALSE(runtime.run_on(strand, stream.next()).has_value());
}

TEST(ContainerLogs, AStreamFailsOnAStatusABrokenFrameOrABrokenConnection) {
  JobRuntime runtime;
  // One complete line and one without its newline, after which close breaks the connection before
  // the body has ended.
  ScriptedReply broken = open_stream({log_frame(1, "kept\n") + log_frame(1, "lost")});
  broken.close = true;
  ScriptedServer server({reply(404, R"({"message":"No such container: x"})"),
                         chunked_reply(200, {log_frame(1, "kept\n") + log_frame(9, "x\n") + log_frame(1, "never\n")}),
                         broken});
  const DockerClient client = DockerClient::for_address(server.address());
  // A refused request throws from container_logs itself, so no LogStream exists for a container
  // that is not there.
  try {
    (void)runtime.run(client.container_logs("x", LogOptions{}));
    ADD_FAILURE() << "the logs of an unknown container opened";
  } catch (const DockerError& e) {
    EXPECT_EQ(std::string(e.what()), "Docker responded with status code 404: No such container: x");
  }
  // What came before the failure is handed out; nothing after it.
  EXPECT_EQ(runtime.run(read_lines(runtime.run(client.container_logs(id, LogOptions{})))),
            (std::vector<std::string>{"1:kept", "!invalid log stream: a frame of stream 9"}));
  // A connection that breaks: what came of the last line too.
  const auto cut_off = runtime.run(read_lines(runtime.run(client.container_logs(id, LogOptions{}))));
  // The size is asserted first because the three lines are then taken by index. "lost" is handed
  // out although its newline never came, and the failure follows it as the last entry.
  ASSERT_EQ(cut_off.size(), 3U);
  EXPECT_EQ(cut_off[0], "1:kept");
  EXPECT_EQ(cut_off[1], "1:lost");
  // Only the beginning of the message is compared; the whole text is printed if it does not match.
  EXPECT_TRUE(cut_off[2].starts_with("!error reading the answer of the Docker daemon")) << cut_off[2];
}

}  // namespace
}  // namespace zarured::wire
