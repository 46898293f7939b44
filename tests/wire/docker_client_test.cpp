/*
 * Runs the Docker client against a scripted HTTP server in the same process and checks what goes
 * over the wire and what comes back. A typical test queues answers in a ScriptedServer, points a
 * DockerClient at its address and runs the client's coroutines on a JobRuntime. Answers are used
 * up in the order in which requests arrive, so the order of calls has to match the script. Request
 * and connection counts then show whether something was resent or a connection reused. Stream
 * tests can hold part of an answer behind a gate, and line framing is also tested alone by feeding
 * PullLines directly.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "support/image_list.hpp"
#include "support/docker_env.hpp"
#include "support/scripted_server.hpp"
#include "wire/docker_client.hpp"
#include "wire/pull_lines.hpp"
#include "support/docker_runtime.hpp"
#include "support/pull_summary.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zarured::wire {
namespace {

using namespace std::chrono_literals;
using test::chunked_reply;
using test::DockerHost;
using test::open_stream;
using test::failure_of;
using test::JobRuntime;
using test::reply;
using test::ScriptedReply;
using test::ScriptedServer;
using test::summary;

// Expected in the X-Registry-Auth header of a pull. The create image case compares the whole
// request byte for byte, so a client that sends other text here, even of the same meaning, fails
// it.
constexpr std::string_view registry_auth =
    "eyJ1c2VybmFtZSI6bnVsbCwicGFzc3dvcmQiOm51bGwsImF1dGgiOm51bGwsImVtYWlsIjpudWxsLCJzZXJ2ZXJhZGRyZXNzIjpudWxsLCJpZGVudGl0"
    "eXRva2VuIjpudWxsLCJyZWdpc3RyeXRva2VuIjpudWxsfQ==";

// A complete list answer with one image. Its null Labels must decode to an empty map, and it
// starts with "[" so that ListAnswersDecodeWholeOrFail can insert another element at index 1.
const std::string image_list_body =
    R"([{"Id":"sha256:1","ParentId":"","RepoTags":["zarured-sample:latest"],"RepoDigests":[],"Created":1,)"
    R"("Size":2,"SharedSize":-1,"VirtualSize":2,"Labels":null,"Containers":-1}])";

// Compares whole requests as text, so header order, the query order and the presence of
// Content-Length are all fixed here. In these cases the POSTs carry a Content-Length even when it
// is 0, while the GETs and DELETEs carry none.
TEST(DockerClient, EachOperationSendsExactlyItsRequest) {
  const std::string name = "0b6d0f8e-3f0c-4d8e-9a4e-2f1f3b4c5d6e";
  const struct {
    std::string_view what;
    // The client is taken by value, so the coroutine frame holds its own copy and does not depend
    // on the caller's object once it is suspended.
    std::function<boost::asio::awaitable<void>(DockerClient)> call;
    ScriptedReply answer;
    std::string request;  // with HOST standing for the authority
  } cases[] = {
      {"list images",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.list_images(); },
       reply(200, image_list_body),
       "GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"list containers",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.list_containers(); },
       reply(200, "[]"),
       "GET /v1.40/containers/json?all=true&size=false&filters=%7B%7D HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"create image",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // A pull is a stream, so the case reads it to its end through pull_all instead of
         // stopping once the request is answered.
         co_await test::pull_all(std::move(c), test::nextcloud_latest());
       },
       chunked_reply(200, {"{\"status\":\"Pulling from library/nextcloud\"}\r\n"}),
       "POST /v1.40/images/create?fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform= HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nX-Registry-Auth: " +
           std::string(registry_auth) + "\r\nContent-Length: 0\r\n\r\n"},
      {"create container",
       [name](DockerClient c) -> boost::asio::awaitable<void> {
         // The captured name lives in the lambda object, not in the coroutine frame. That works
         // because the lambda is stored in `cases`, which outlives the run of the coroutine. The
         // expected length of 28 is 9 bytes for `{"Image":`, 18 for the quoted image name and 1
         // for the closing brace.
         co_await c.create_container(name, "nextcloud:latest");
       },
       reply(201, R"({"Id":"abc","Warnings":[]})"),
       "POST /v1.40/containers/create?name=" + name +
           " HTTP/1.1\r\n"
           "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 28\r\n\r\n"
           R"({"Image":"nextcloud:latest"})"},
      {"start container",
       [name](DockerClient c) -> boost::asio::awaitable<void> { co_await c.start_container(name); },
       reply(204),
       "POST /v1.40/containers/" + name +
           "/start HTTP/1.1\r\n"
           "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"start container with a name that is no path segment",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.start_container("a b/..?#\r\nX: y"); },
       reply(204),
       "POST /v1.40/containers/a%20b%2F..%3F%23%0D%0AX%3A%20y/start HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"stop container",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // No grace is set on this client, so the default shows up as t=10;
         // ContainerActionsAndInspectsHaveTheirOwnGraceAndSizeLimits sets 3 s and expects t=3. IDs
         // and names go into the path percent-encoded, as the cases around this one show: "/"
         // becomes %2F and a line break %0D%0A, so neither can add a path segment or a header.
         co_await c.stop_container("3f1c9a4e5b6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f");
       },
       reply(204),
       "POST /v1.40/containers/3f1c9a4e5b6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f/stop?t=10 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"stop container with an ID that is no path segment",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.stop_container("../images/x?force=1#"); },
       reply(304),
       "POST /v1.40/containers/..%2Fimages%2Fx%3Fforce%3D1%23/stop?t=10 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"inspect image, a name with a registry, a path and a tag",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.inspect_image("127.0.0.1:5000/team/web:v2"); },
       reply(200, R"({"Id":"sha256:1","Config":{"ExposedPorts":{"80/tcp":{}}}})"),
       "GET /v1.40/images/127.0.0.1%3A5000%2Fteam%2Fweb%3Av2/json HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"create container with a configuration",
       [name](DockerClient c) -> boost::asio::awaitable<void> {
         // Pins the JSON form of a configuration. An exposed port becomes a member with an empty
         // object as its value, and an empty host address is still sent as "" instead of being
         // left out. The body is 140 bytes: 65 up to the comma after ExposedPorts and 75 for
         // HostConfig with the last brace.
         ContainerConfig config;
         config.Image = "web:latest";
         config.Env = {"A=b"};
         config.ExposedPorts = {"80/tcp"};
         config.HostConfig.PortBindings = {{"80/tcp", {{"", "8080"}}}};
         co_await c.create_container(name, std::move(config));
       },
       reply(201, R"({"Id":"abc","Warnings":[]})"),
       "POST /v1.40/containers/create?name=" + name +
           " HTTP/1.1\r\n"
           "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 140\r\n\r\n"
           R"({"Image":"web:latest","Env":["A=b"],"ExposedPorts":{"80/tcp":{}},)"
           R"("HostConfig":{"PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]}}})"},
      {"restart container",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.restart_container("c/1"); },
       reply(204),
       "POST /v1.40/containers/c%2F1/restart?t=10 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"remove container",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_container("c/1", false); },
       reply(204),
       "DELETE /v1.40/containers/c%2F1 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"remove container by force",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.remove_container("c1", true); },
       reply(204),
       "DELETE /v1.40/containers/c1?force=1 HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
      {"events",
       [](DockerClient c) -> boost::asio::awaitable<void> {
         // The loop body is empty on purpose: next() hands out events until the answer ends, then
         // gives an empty optional, which ends the loop.
         EventStream events = co_await c.events();
         while (co_await events.next()) {
         }
       },
       chunked_reply(200, {"{\"Type\":\"container\",\"Action\":\"start\"}\n"}),
       "GET /v1.40/events?filters=%7B%22type%22%3A%5B%22image%22%2C%22container%22%5D%7D HTTP/1.1\r\n"
       "Host: HOST\r\nContent-Type: application/json\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // A fresh runtime, server and client for each case keep the request log down to the one
    // request under test.
    JobRuntime runtime;
    ScriptedServer server({c.answer});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(c.call(client));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U) << c.what;
    std::string expected = c.request;
    // The port of the server is known only at run time, so the placeholder is filled in here. Only
    // the first HOST is replaced, and find is case-sensitive, so neither the header name "Host"
    // nor "HostConfig" in a body is hit. An expected text without HOST would make replace throw
    // std::out_of_range.
    expected.replace(expected.find("HOST"), 4, server.authority());
    EXPECT_EQ(requests[0], expected) << c.what;
  }
}

TEST(DockerClient, DaemonAddressGivesTheAuthorityAndUrls) {
  const struct {
    std::optional<std::string> docker_host;
    std::string authority;
  } cases[] = {
      {std::nullopt, "localhost:2375"},
      {"tcp://daemon.test:2376", "daemon.test:2376"},
      {"http://daemon.test:2376", "daemon.test:2376"},
      {"tcp://daemon.test/", "daemon.test:2375"},
      {"[::1]:2375", "[::1]:2375"},
      // No valid URL: the text as given, less a leading scheme; requests fail before sending.
      {"tcp://http://10.0.0.1:1", "http://10.0.0.1:1"},
  };
  for (const auto& c : cases) {
    // Has to be in place before from_environment runs, since that call is what picks up the
    // address; it stays in scope for the rest of the iteration.
    const DockerHost env(c.docker_host);
    const DockerClient client = DockerClient::from_environment();
    EXPECT_EQ(client.authority(), c.authority);
    // url() puts the version prefix before the path and joins a query with "?". The call without a
    // query, below, must not leave a bare "?" at the end.
    EXPECT_EQ(client.url("/images/json", "all=true&filters=%7B%7D&digests=false"),
              "http://" + c.authority + "/v1.40/images/json?all=true&filters=%7B%7D&digests=false");
    EXPECT_EQ(client.url("/containers/n/start"), "http://" + c.authority + "/v1.40/containers/n/start");
  }
}

// Both schemes lead to the same plain HTTP exchange. The Host header is checked as a full line
// between two line breaks, so a scheme left in the authority would not match.
TEST(DockerClient, TcpAndHttpAddressesReachTheDaemon) {
  for (const std::string_view scheme : {"tcp://", "http://"}) {
    JobRuntime runtime;
    ScriptedServer server({reply(200, "[]")});
    const DockerHost env(std::string(scheme) + server.authority());
    const DockerClient client = DockerClient::from_environment();
    EXPECT_TRUE(runtime.run(client.list_containers()).empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    // rfind with position 0 can match only at the very start, so this asks whether the request
    // begins with the text; the query after "?" is left open.
    EXPECT_EQ(requests[0].rfind("GET /v1.40/containers/json?", 0), 0U);
    EXPECT_NE(requests[0].find("\r\nHost: " + server.authority() + "\r\n"), std::string::npos);
  }
}

// Covers addresses with no host, a port above 65535, a path, user information, a second scheme,
// trailing text after the port and other schemes. The kind must be InvalidAddress and not
// Transport, which shows that the fault is found in the text itself and not by trying to connect.
TEST(DockerClient, AnAddressThatGivesNoUrlFailsEveryRequestBeforeSending) {
  JobRuntime runtime;
  for (const std::string address :
       {"::::", "a b", "", "tcp://", "tcp://:2375", "unix:///var/run/docker.sock", "tcp://host:99999",
        "tcp://host:2375/path", "tcp://user@127.0.0.1:2375", "tcp://http://127.0.0.1:2375", "tcp://127.0.0.1:2375x",
        "ssh://127.0.0.1"}) {
#ifdef _WIN32
    if (address.empty()) {
      continue;  // The C runtime cannot hold an empty variable: setting "" removes it.
    }
#endif
    const DockerHost env(address);
    const DockerClient client = DockerClient::from_environment();
    // The four calls run one after another while the braced list is built, before the loop body
    // sees the first error.
    for (const auto& error : {failure_of(runtime, client.list_images()), failure_of(runtime, client.list_containers()),
                              failure_of(runtime, client.create_container("n", "i")),
                              failure_of(runtime, client.start_container("n"))}) {
      EXPECT_EQ(error.kind(), DockerError::Kind::InvalidAddress) << address << ": " << error.what();
    }
    // For a pull the same fault comes out as the single item of the stream, not as a DockerError,
    // so it is checked apart from the calls above.
    const auto pulled = runtime.run(test::pull_all(client, test::nextcloud_latest()));
    ASSERT_EQ(pulled.size(), 1U) << address;
    EXPECT_NE(std::get<PullFailure>(pulled[0]).message.find("invalid Docker daemon URL"), std::string::npos);
  }
}

TEST(DockerClient, StatusDecidesSuccessAndFailuresCarryTheDaemonsMessage) {
  JobRuntime runtime;
  {
    // A 304 means that the container was already running, and start_container takes it as success
    // just like a 200. The inner scope ends this server before the failing answers are tried.
    ScriptedServer server({reply(304), reply(200)});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(client.start_container("already-running"));
    runtime.run(client.start_container("fresh"));
  }
  // The words after the status code have three sources, in this order: the "message" member of a
  // JSON body, the body itself without its trailing line feed, and for an empty body the standard
  // reason phrase, such as "Internal Server Error" for 500.
  const struct {
    ScriptedReply answer;
    unsigned status;
    std::string what;
  } failures[] = {
      {reply(404, R"({"message":"No such container: x"})"), 404,
       "Docker responded with status code 404: No such container: x"},
      {reply(409, "container is stopped\n"), 409, "Docker responded with status code 409: container is stopped"},
      {reply(500), 500, "Docker responded with status code 500: Internal Server Error"},
  };
  for (const auto& f : failures) {
    ScriptedServer server({f.answer});
    const DockerClient client = DockerClient::for_address(server.address());
    const DockerError error = failure_of(runtime, client.start_container("x"));
    EXPECT_EQ(error.kind(), DockerError::Kind::Status);
    EXPECT_EQ(error.status(), f.status);
    EXPECT_EQ(std::string(error.what()), f.what);
  }
}

TEST(DockerClient, ListAnswersDecodeWholeOrFail) {
  JobRuntime runtime;
  // Index 1 is just after "[", so the element without VirtualSize becomes element 0 and the good
  // one element 1. The whole list has to fail; handing out the good element alone would hide that
  // the answer was not understood.
  std::string lacking = image_list_body;
  lacking.insert(1, R"({"Id":"sha256:0","ParentId":"","RepoTags":null,"RepoDigests":null,"Created":1,)"
                    R"("Size":2,"SharedSize":-1,"Labels":{},"Containers":-1},)");
  // The four answers serve the four calls below in order. All have status 200, so the failures
  // come from decoding: the third is an object without Warnings, given to create_container, and
  // the fourth is no JSON at all, given to list_containers.
  ScriptedServer server({reply(200, image_list_body), reply(200, lacking), reply(200, R"({"Id":"x"})"),
                         reply(200, "not json")});
  const DockerClient client = DockerClient::for_address(server.address());

  const auto images = runtime.run(client.list_images());
  ASSERT_EQ(images.size(), 1U);
  EXPECT_EQ(test::texts(images[0].RepoTags), std::vector<std::string>{"zarured-sample:latest"});
  EXPECT_TRUE(images[0].Labels.empty());

  const DockerError missing = failure_of(runtime, client.list_images());
  EXPECT_EQ(missing.kind(), DockerError::Kind::Decode);
  // The message names the request by method and path without version or query, then the element
  // and the member at fault.
  EXPECT_EQ(std::string(missing.what()), "invalid answer to GET /images/json: element 0: missing member VirtualSize");

  EXPECT_EQ(failure_of(runtime, client.create_container("n", "i")).kind(), DockerError::Kind::Decode);
  EXPECT_EQ(failure_of(runtime, client.list_containers()).kind(), DockerError::Kind::Decode);
}

// Nothing listens on the port, so the connection attempt itself fails. The test looks for
// "refused" in the text because the rest of the wording may differ between systems.
TEST(DockerClient, RefusedConnectionIsATransportFailure) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::for_address("tcp://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
  const DockerError error = failure_of(runtime, client.list_images());
  EXPECT_EQ(error.kind(), DockerError::Kind::Transport);
  EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
}

TEST(DockerClient, TheTimeLimitEndsAtTheHeadAndSparesTheBody) {
  JobRuntime runtime;
  // The server takes this request but sends nothing, not even a head, so the client's time limit
  // is the only thing that can end the call.
  ScriptedReply silent;
  silent.silent = true;
  // The head at once, the body well after the time limit.
  ScriptedReply slow_body = chunked_reply(200, {"[]"}, 400ms);
  ScriptedServer server({silent, slow_body});
  // The limit of 300 ms lies below the 400 ms pause before the second answer's body. A limit that
  // went on running after the head would therefore fail the second call.
  const DockerClient client = DockerClient::for_address(server.address(), DockerClient::Settings{.head_timeout = 300ms});

  const DockerError error = failure_of(runtime, client.list_images());
  EXPECT_EQ(error.kind(), DockerError::Kind::Timeout);
  EXPECT_EQ(std::string(error.what()),
            "no answer from the Docker daemon at " + server.authority() + " within 300 ms");

  // Succeeds although the body comes after more than 300 ms, since the head was there at once. It
  // also shows that a client can go on being used after one of its requests timed out.
  EXPECT_TRUE(runtime.run(client.list_images()).empty());
}

TEST(DockerClient, KeptAliveConnectionsAreReused) {
  JobRuntime runtime;
  ScriptedServer server({reply(200, "[]"), reply(200, image_list_body), reply(204)});
  const DockerClient client = DockerClient::for_address(server.address());
  // A copy shares the kept connections of its original. If it had its own, the call through it
  // would open a second connection and the count at the end would be 2.
  const DockerClient copy = client;
  // The calls run strictly one after another, so the connection is free again before the next one
  // asks for it. Started together they could need several connections, as
  // ARequestNeverWaitsForAnother shows.
  runtime.run(client.list_containers());
  runtime.run(copy.list_images());
  runtime.run(client.start_container("n"));
  EXPECT_EQ(server.requests().size(), 3U);
  EXPECT_EQ(server.connections(), 1U);
}

TEST(DockerClient, AServerThatClosesAfterEachAnswerStillWorks) {
  JobRuntime runtime;
  // This answer announces the close in a header, so the client can tell from the head that the
  // connection is not to be kept.
  ScriptedReply said = reply(200, "[]", {"Connection: close"});
  said.close = true;
  // Here the server closes without saying so. The client may take the connection for reusable and
  // has to cope when it turns out to be gone at the next request.
  ScriptedReply unsaid = reply(200, "[]");
  unsaid.close = true;
  // A body without a length ends with the connection.
  ScriptedReply until_eof;
  until_eof.pieces = {test::response_head(200, {"Content-Type: application/json"}), "[]"};
  until_eof.pause = 50ms;
  until_eof.close = true;
  // The order puts each kind of closing both before its own kind and, for each change of kind,
  // before another, so what one close leaves behind meets the next request in different forms.
  // Seven calls must give seven requests on seven connections: no request arrives twice and no
  // call fails.
  ScriptedServer server({said, said, unsaid, unsaid, until_eof, until_eof, unsaid});
  const DockerClient client = DockerClient::for_address(server.address());
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(runtime.run(client.list_containers()).empty());
  }
  EXPECT_EQ(server.requests().size(), 7U);
  EXPECT_EQ(server.connections(), 7U);
}

// A kept-alive connection that the daemon closes after reading a whole request: a GET
// goes once more on a new connection; a POST never does, as the daemon may have acted on it.
TEST(DockerClient, AKeptConnectionClosedAfterTheRequestResendsAGetButNeverAPost) {
  JobRuntime runtime;
  // The server reads the whole request and then closes without answering, which leaves the client
  // unable to tell whether the request was acted on.
  ScriptedReply dropped;
  dropped.drop = true;
  {
    // The first list leaves a kept connection, the second is sent on it and dropped, and the same
    // bytes then arrive again on a new one. That makes three requests on two connections while the
    // caller sees two plain successes.
    ScriptedServer server({reply(200, "[]"), dropped, reply(200, "[]")});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(client.list_containers());
    EXPECT_TRUE(runtime.run(client.list_containers()).empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[1], requests[2]);
    EXPECT_EQ(server.connections(), 2U);
  }
  const struct {
    std::string_view what;
    std::function<boost::asio::awaitable<void>(DockerClient)> post;
  } posts[] = {
      {"create container",
       [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.create_container("n", "i"); }},
      {"start container", [](DockerClient c) -> boost::asio::awaitable<void> { co_await c.start_container("n"); }},
  };
  for (const auto& p : posts) {
    SCOPED_TRACE(p.what);
    // The third answer would make a resent POST succeed. A client that wrongly tried again would
    // thus show up twice: failure_of would find no failure, and the server would count three
    // requests instead of two.
    ScriptedServer server({reply(200, "[]"), dropped, reply(201, R"({"Id":"x","Warnings":[]})")});
    const DockerClient client = DockerClient::for_address(server.address());
    runtime.run(client.list_containers());
    EXPECT_EQ(failure_of(runtime, p.post(client)).kind(), DockerError::Kind::Transport);
    EXPECT_EQ(server.requests().size(), 2U);
  }
  // The pull is a POST too: its stream is the one failure.
  ScriptedServer server({reply(200, "[]"), dropped, chunked_reply(200, {"{\"status\":\"x\"}\n"})});
  const DockerClient client = DockerClient::for_address(server.address());
  runtime.run(client.list_containers());
  const auto items = runtime.run(test::pull_all(client, test::nextcloud_latest()));
  // The assertion stops the test before items[0] is read from an empty list. The request count
  // below again proves that nothing was sent a second time, although an answer for it was waiting.
  ASSERT_EQ(items.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<PullFailure>(items[0]));
  EXPECT_EQ(server.requests().size(), 2U);
}

TEST(DockerClient, ANewConnectionClosedUnansweredIsATransportFailure) {
  JobRuntime runtime;
  ScriptedReply dropped;
  dropped.drop = true;
  // The 204 stands ready but must stay unused: on a connection that was new, a close without an
  // answer is reported at once, and the count of one request confirms it.
  ScriptedServer server({dropped, reply(204)});
  const DockerClient client = DockerClient::for_address(server.address());
  EXPECT_EQ(failure_of(runtime, client.start_container("n")).kind(), DockerError::Kind::Transport);
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(DockerClient, ARequestNeverWaitsForAnother) {
  JobRuntime runtime;
  ScriptedReply held = reply(200, "[]");
  // Holds back everything from piece 0 on, the head included, so the first request stays
  // unanswered until the gate opens.
  held.gate_before = 0;
  ScriptedServer server({held, reply(200, image_list_body)});
  const DockerClient client = DockerClient::for_address(server.address());
  auto first = runtime.start(client.list_containers());
  // Makes sure that the first request has reached the server and occupies its connection. Without
  // this wait the second call could arrive first and take the held answer.
  ASSERT_TRUE(server.wait_for_requests(1));
  auto second = runtime.start(client.list_images());
  // The result is only stored here and checked after the gate is open. That way the first request
  // can finish even if the second was stuck, and the test reports a failure instead of hanging.
  // The 10 s are a bound for failure, not an expected duration.
  const bool second_done = second.wait_for(10s) == std::future_status::ready;
  server.open_gate();
  EXPECT_TRUE(second_done);
  EXPECT_EQ(second.get().size(), 1U);
  EXPECT_TRUE(first.get().empty());
  // The second request could not wait for the busy connection, so it had to open one of its own.
  EXPECT_EQ(server.connections(), 2U);
}

TEST(DockerClient, PullStreamFramesRecordsAsTheyArrive) {
  JobRuntime runtime;
  // The records are cut at places that have nothing to do with their lines: a breaks after 7
  // bytes, and b starts at the end of one chunk and goes on in the next. A reader that took a
  // chunk for a record would fail on the first piece, `{"statu`.
  const std::string a = R"({"status":"Pulling from library/nextcloud","id":"latest"})";
  const std::string b = R"({"status":"Downloading","id":"l1","progressDetail":{"current":5,"total":10}})";
  const std::string c = R"({"status":"Download complete","id":"l1","progressDetail":{}})";
  // Records split across chunks, several in one chunk, the last without its line feed.
  ScriptedServer server({chunked_reply(200, {a.substr(0, 7), a.substr(7) + "\r\n" + b.substr(0, 20), b.substr(20) + "\r\n" + c}, 50ms),
                         test::reply(200, a + "\n" + b + "\n")});
  const DockerClient client = DockerClient::for_address(server.address());
  const auto items = runtime.run(test::pull_all(client, test::nextcloud_latest()));
  EXPECT_EQ(summary(items), (std::vector<std::string>{"Pulling from library/nextcloud", "Downloading", "Download complete"}));
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(std::get<CreateImageInfo>(items[1]).progressDetail->current, 5);
  // A body with a length instead of chunks; the connection was kept after the stream.
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            (std::vector<std::string>{"Pulling from library/nextcloud", "Downloading"}));
  // One connection for both pulls shows that reading a stream to its end gives the connection
  // back. This needs the body to be consumed fully, down to the final chunk of the first answer.
  EXPECT_EQ(server.connections(), 1U);
}

TEST(DockerClient, PullHandsOutARecordBeforeTheRestOfTheBody) {
  JobRuntime runtime;
  ScriptedReply held = chunked_reply(200, {"{\"status\":\"first\"}\r\n", "{\"status\":\"second\"}\r\n"});
  held.gate_before = 2;  // the head and the first record go at once
  ScriptedServer server({held});
  const DockerClient client = DockerClient::for_address(server.address());
  // create_image is done once the stream is open; the records are fetched one by one with next().
  // The second record is still behind the gate at this point.
  ImagePull pull = runtime.run(client.create_image(test::nextcloud_latest()));
  auto first = runtime.start(pull.next());
  const bool in_time = first.wait_for(10s) == std::future_status::ready;
  // Opened before the assertion, so that a read that did wait for more data can still end before
  // the test returns.
  server.open_gate();
  ASSERT_TRUE(in_time);
  EXPECT_EQ(summary({*first.get()}), std::vector<std::string>{"first"});
  EXPECT_EQ(summary({*runtime.run(pull.next())}), std::vector<std::string>{"second"});
  // The end of a pull without failure is an empty optional, not an extra item.
  EXPECT_FALSE(runtime.run(pull.next()).has_value());
}

TEST(DockerClient, PullStreamEndsAtItsFirstFailure) {
  JobRuntime runtime;
  const std::string ok = R"({"status":"Waiting","id":"l1"})";
  const std::string failed = R"({"errorDetail":{"message":"unauthorized"},"error":"unauthorized"})";
  // The first two streams send a good record after the bad one. It must not appear in the results:
  // once a stream has given a failure it is over, whether the failure was reported by the daemon
  // or came from a line that is not valid JSON. Records before it are kept.
  ScriptedServer server({chunked_reply(200, {ok + "\r\n" + ok + "\r\n", failed + "\r\n", ok + "\r\n"}),
                         chunked_reply(200, {ok + "\r\n", "{oops\r\n", ok + "\r\n"}),
                         reply(500, R"({"message":"registry down"})")});
  const DockerClient client = DockerClient::for_address(server.address());
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            (std::vector<std::string>{"Waiting", "Waiting", "!unauthorized"}));

  const auto invalid = summary(runtime.run(test::pull_all(client, test::nextcloud_latest())));
  ASSERT_EQ(invalid.size(), 2U);
  EXPECT_EQ(invalid[0], "Waiting");
  // Only the start of the message is compared, as the rest depends on how the JSON parser words
  // its complaint.
  EXPECT_EQ(invalid[1].rfind("!invalid pull record", 0), 0U) << invalid[1];

  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            std::vector<std::string>{"!Docker responded with status code 500: registry down"});
}

// "Type/Action" of each event read until the stream ends, then "!" + the failure's words if it fails.
boost::asio::awaitable<std::vector<std::string>> read_events(EventStream events) {
  // The stream is a parameter by value, so it lives in the coroutine frame until the reading is
  // over. Only a DockerError is turned into text; other exceptions reach the caller.
  std::vector<std::string> out;
  try {
    while (auto event = co_await events.next()) {
      // Both members are optional in an event, and a missing one shows as "-", so an event without
      // them is still counted in the result.
      out.push_back(event->Type.value_or("-") + "/" + event->Action.value_or("-"));
    }
  } catch (const DockerError& e) {
    out.push_back("!" + std::string(e.what()));
  }
  co_return out;
}

std::string event_line(const std::string& type, const std::string& action) {
  // The arguments are pasted into the JSON unescaped, so they must contain no quotes, backslashes
  // or control characters. The line feed is a separate ordinary literal because "\n" inside a raw
  // string would be a backslash and an "n".
  return R"({"status":")" + action + R"(","id":"c1","Type":")" + type + R"(","Action":")" + action +
         R"(","Actor":{"ID":"c1","Attributes":{"image":"zarured-sample:latest","name":"web"}},"scope":"local",)"
         R"("time":1700000000,"timeNano":1700000000000000000})" "\n";
}

TEST(DockerClient, EventsArriveOneByOneAsTheirLinesComplete) {
  JobRuntime runtime;
  // Each of these lines already ends in a line feed. The "\r\n" added after the first therefore
  // forms a line that holds only a carriage return, and the "\n" before the last an empty one.
  // Both have to be skipped, not reported as invalid events.
  const std::string create = event_line("container", "create");
  const std::string start = event_line("container", "start");
  const std::string tag = event_line("image", "tag");
  // Split across chunks, two in one chunk, blank lines and a carriage return between them.
  ScriptedReply stream = chunked_reply(200, {create.substr(0, 30), create.substr(30) + "\r\n" + start, "\n" + tag}, 20ms);
  ScriptedServer server({stream});
  const DockerClient client = DockerClient::for_address(server.address());
  EXPECT_EQ(runtime.run(read_events(runtime.run(client.events()))),
            (std::vector<std::string>{"container/create", "container/start", "image/tag"}));
}

TEST(DockerClient, AnEventComesAsSoonAsItsLineWhateverFollows) {
  JobRuntime runtime;
  ScriptedReply held = open_stream({event_line("container", "die"), event_line("container", "destroy")});
  // The head and the first event go out; the second event waits for the gate. The first next()
  // below must return before open_gate is called, so a reader that looks for more data before
  // handing out a complete line would not get there.
  held.gate_before = 2;
  ScriptedServer server({held});
  const DockerClient client = DockerClient::for_address(server.address());
  EventStream events = runtime.run(client.events());
  const auto first = runtime.run(events.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Action, std::optional<std::string>("die"));
  ASSERT_TRUE(first->Actor.has_value());
  EXPECT_EQ(first->Actor->ID, std::optional<std::string>("c1"));
  server.open_gate();
  EXPECT_EQ(runtime.run(events.next())->Action, std::optional<std::string>("destroy"));
}

TEST(DockerClient, AnEventStreamHasNoTimeLimitWhileOpen) {
  using namespace std::chrono_literals;
  JobRuntime runtime;
  // Every limit well below the silence between the two events.
  const DockerClient::Settings quick{.head_timeout = 300ms, .body_timeout = 300ms, .pull_idle_timeout = 300ms};
  ScriptedServer server({open_stream({event_line("image", "pull"), event_line("image", "tag")}, 1200ms)});
  const DockerClient client = DockerClient::for_address(server.address(), quick);
  EventStream events = runtime.run(client.events());
  EXPECT_EQ(runtime.run(events.next())->Action, std::optional<std::string>("pull"));
  EXPECT_EQ(runtime.run(events.next())->Action, std::optional<std::string>("tag"));
}

TEST(DockerClient, ClosingAnEventStreamEndsTheReadThatWaits) {
  JobRuntime runtime;
  ScriptedServer server({open_stream({event_line("container", "start")})});
  const DockerClient client = DockerClient::for_address(server.address());
  // The stream and its reads on one strand, as in a job.
  const auto strand = boost::asio::make_strand(runtime.executor());
  EventStream events = runtime.run_on(strand, client.events());
  EXPECT_TRUE(runtime.run_on(strand, events.next()).has_value());
  auto waiting = runtime.start_on(strand, events.next());
  // Shows that the read is really waiting before the stream is closed; otherwise the test could
  // pass on a read that had ended by itself.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // close() is posted to the strand instead of being called from the test's thread, so that it
  // cannot run at the same time as the pending read of the same stream. The reference stays valid
  // because the test waits for the read to end before it leaves.
  boost::asio::post(strand, [&events] { events.close(); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  // A close by the user of the stream counts as an ordinary end, an empty optional and not a
  // DockerError. Later reads give the same, as the next line checks.
  EXPECT_FALSE(waiting.get().has_value());
  EXPECT_FALSE(runtime.run_on(strand, events.next()).has_value());
}

TEST(DockerClient, AnEventStreamFailsOnAStatusALongLineOrALineThatIsNoEvent) {
  JobRuntime runtime;
  const std::string start = event_line("container", "start");
  // One answer for each way to fail: a status, a line of 2000 bytes against the limit of 1000,
  // valid JSON that is no object, and text that is no JSON. In the middle two a good event follows
  // the bad line and must not be handed out.
  ScriptedServer server({reply(500, R"({"message":"events down"})"),
                         chunked_reply(200, {start + std::string(2000, 'x') + "\n" + start}),
                         chunked_reply(200, {start + "[1,2]\n" + start}),
                         chunked_reply(200, {start + "{oops\n"})});
  const DockerClient client =
      DockerClient::for_address(server.address(), DockerClient::Settings{.event_line_limit = 1000});
  // A refused request fails the call that opens the stream, so there is no EventStream to read
  // from. The other three failures appear later, from next().
  const DockerError refused = failure_of(runtime, client.events());
  EXPECT_EQ(refused.kind(), DockerError::Kind::Status);
  EXPECT_EQ(std::string(refused.what()), "Docker responded with status code 500: events down");
  // What came before the bad line is still handed out; nothing after it.
  EXPECT_EQ(runtime.run(read_events(runtime.run(client.events()))),
            (std::vector<std::string>{"container/start", "!invalid event: a line longer than the limit of 1000 bytes"}));
  const auto not_an_object = runtime.run(read_events(runtime.run(client.events())));
  ASSERT_EQ(not_an_object.size(), 2U);
  EXPECT_EQ(not_an_object[1], "!invalid event: expected an object");
  const auto not_json = runtime.run(read_events(runtime.run(client.events())));
  ASSERT_EQ(not_json.size(), 2U);
  EXPECT_TRUE(not_json[1].starts_with("!invalid event: invalid JSON")) << not_json[1];
}

// The pull counterpart of RefusedConnectionIsATransportFailure: the failed connection becomes the
// stream's one item.
TEST(DockerClient, AFailedPullRequestIsOneFailure) {
  JobRuntime runtime;
  const DockerClient client = DockerClient::for_address("tcp://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
  const auto items = runtime.run(test::pull_all(client, test::nextcloud_latest()));
  ASSERT_EQ(items.size(), 1U);
  EXPECT_NE(std::get<PullFailure>(items[0]).message.find("refused"), std::string::npos);
}

}  // namespace
}  // namespace zarured::wire

namespace zarured::wire {
namespace {

// An answer whose pieces are written as they are; `gate_before` holds the rest back for good.
ScriptedReply raw(std::vector<std::string> pieces, std::optional<std::size_t> gate_before = std::nullopt) {
  // The caller supplies the head itself as part of the pieces, which allows answers that are
  // malformed or announce a length they do not send. With gate_before 1 only piece 0 is written.
  ScriptedReply out;
  out.pieces = std::move(pieces);
  out.gate_before = gate_before;
  return out;
}

std::vector<std::string> repeated(const std::string& piece, std::size_t count) {
  return std::vector<std::string>(count, piece);
}

TEST(DockerClient, AnswersPastTheirSizeLimitsFailAndTheirConnectionIsDropped) {
  using test::response_head;
  // The two limits are far apart so that the message tells which one applied: 1000 bytes for the
  // body of a success, 100 for the body of an error status.
  const DockerClient::Settings small{.answer_limit = 1000, .error_body_limit = 100};
  const std::string chunked_head = response_head(200, {"Content-Type: application/json", "Transfer-Encoding: chunked"});
  ScriptedReply until_eof = raw({response_head(200, {"Content-Type: application/json"}), "[" + std::string(2000, ' ')});
  until_eof.close = true;
  // The first list is 1 + 999 + 1 = 1001 bytes. The chunked one would come to 5000 bytes and
  // announces no total, so its size has to be counted while reading. The body announced as 10^12
  // bytes is held back entirely, so the refusal must rest on its Content-Length. The last three
  // keep the body small and overrun the head, a chunk header and the trailer, which have bounds
  // apart from the body's.
  const struct {
    std::string_view what;
    ScriptedReply answer;
    std::string words;
  } cases[] = {
      {"a list one byte over the limit", reply(200, "[" + std::string(999, ' ') + "]"), "larger than the limit of 1000 bytes"},
      {"a chunked list that goes on", chunked_reply(200, repeated(std::string(100, ' '), 50)),
       "larger than the limit of 1000 bytes"},
      {"a list that ends with the connection", until_eof, "larger than the limit of 1000 bytes"},
      {"an error body over its own limit", reply(500, std::string(101, 'x')), "larger than the limit of 100 bytes"},
      {"an error body of 10^12 bytes announced",
       raw({response_head(404, {"Content-Length: 1000000000000"}), "x"}, 1), "larger than the limit of 100 bytes"},
      {"a head without end", raw({"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(20000, 'a')}),
       "head of the answer of the Docker daemon at 127.0.0.1:"},
      {"a chunk header without end", raw({chunked_head + "1;" + std::string(70000, 'a')}),
       "chunk header or trailer from the Docker daemon at 127.0.0.1:"},
      {"a trailer without end", raw({chunked_head + "2\r\n[]\r\n0\r\nX-Trailer: " + std::string(70000, 'a')}),
       "limit of "},
  };
  JobRuntime runtime;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second answer is for the call after the failure. Unread bytes of the oversized answer
    // may still be on the old connection and would be taken for the start of the next answer, so
    // the client has to use a new one.
    ScriptedServer server({c.answer, reply(200, "[]")});
    const DockerClient client = DockerClient::for_address(server.address(), small);
    const DockerError error = failure_of(runtime, client.list_containers());
    EXPECT_EQ(error.kind(), DockerError::Kind::TooLarge) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    // The connection that went past a limit is not used again.
    EXPECT_TRUE(runtime.run(client.list_containers()).empty());
    EXPECT_EQ(server.connections(), 2U);
  }
}

// The size limits a client has by default, each where it bites: a list answer announced past
// 64 MiB fails at its head, an error body past 1 MiB too, and a pull record or an event line
// past 1 MiB ends its stream.
TEST(DockerClient, DefaultSizeLimitsRefuseWhatGoesPastThem) {
  JobRuntime runtime;
  // Sends just a head that announces the length and holds the body back. The limits can thus be
  // tried without producing 64 MiB, and a client that waited for the body before checking would
  // not report TooLarge.
  const auto announced = [](unsigned status, std::uint64_t length) {
    return raw({test::response_head(status, {"Content-Type: application/json", "Content-Length: " + std::to_string(length)}),
                "["},
               1);
  };
  // One byte more than 1 MiB and no line feed at all, so both streams must give up on the line
  // while it is still incomplete.
  const std::string long_line(1024 * 1024 + 1, 'x');
  ScriptedServer server({announced(200, 64ULL * 1024 * 1024 + 1), announced(500, 1024 * 1024 + 1),
                         chunked_reply(200, {long_line}), chunked_reply(200, {long_line})});
  const DockerClient client = DockerClient::for_address(server.address());

  const DockerError list = failure_of(runtime, client.list_images());
  EXPECT_EQ(list.kind(), DockerError::Kind::TooLarge);
  EXPECT_EQ(std::string(list.what()),
            "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 64 MiB");
  // 1 MiB + 1 is far below the 64 MiB for lists. It fails because the status is 500, which puts
  // the body under the smaller limit for errors.
  const DockerError error_body = failure_of(runtime, client.list_containers());
  EXPECT_EQ(error_body.kind(), DockerError::Kind::TooLarge);
  EXPECT_EQ(std::string(error_body.what()),
            "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 1 MiB");
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            std::vector<std::string>{"!invalid pull record: a line longer than the limit of 1 MiB"});
  EXPECT_EQ(runtime.run(read_events(runtime.run(client.events()))),
            std::vector<std::string>{"!invalid event: a line longer than the limit of 1 MiB"});
}

// Container actions and image inspects have limits of their own: stop and restart send the grace
// as `t`, an inspect answer and an action's answer are bounded by their own sizes, by default
// and as set.
TEST(DockerClient, ContainerActionsAndInspectsHaveTheirOwnGraceAndSizeLimits) {
  using namespace std::chrono_literals;
  JobRuntime runtime;
  const auto announced = [](unsigned status, std::uint64_t length) {
    return raw({test::response_head(status, {"Content-Type: application/json", "Content-Length: " + std::to_string(length)}),
                "{"},
               1);
  };
  {
    // Both answers have status 200, so the limit for error bodies plays no part. Each length is
    // one byte over its default: 4194305 bytes for an inspect and 65537 for an action.
    ScriptedServer server({announced(200, 4ULL * 1024 * 1024 + 1), announced(200, 64 * 1024 + 1)});
    const DockerClient client = DockerClient::for_address(server.address());
    const DockerError inspect = failure_of(runtime, client.inspect_image("web"));
    EXPECT_EQ(inspect.kind(), DockerError::Kind::TooLarge);
    EXPECT_EQ(std::string(inspect.what()),
              "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 4 MiB");
    const DockerError start = failure_of(runtime, client.start_container("c1"));
    EXPECT_EQ(std::string(start.what()),
              "the answer of the Docker daemon at " + server.authority() + " is larger than the limit of 64 KiB");
  }
  const DockerClient::Settings set{.stop_grace = 3s, .inspect_answer_limit = 100, .action_answer_limit = 10};
  // In order of the calls: stop, restart, remove and inspect. The remove answer is 11 bytes
  // against a limit of 10, and the inspect answer has 100 bytes in its label alone, so its JSON
  // around that takes it past 100.
  ScriptedServer server({reply(204), reply(204), reply(200, std::string(11, ' ')),
                         reply(200, R"({"Id":"sha256:1","Config":{"Labels":{"x":")" + std::string(100, 'y') + "\"}}}")});
  const DockerClient client = DockerClient::for_address(server.address(), set);
  runtime.run(client.stop_container("c1"));
  runtime.run(client.restart_container("c1"));
  EXPECT_EQ(failure_of(runtime, client.remove_container("c1", true)).kind(), DockerError::Kind::TooLarge);
  EXPECT_EQ(failure_of(runtime, client.inspect_image("web")).kind(), DockerError::Kind::TooLarge);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4U);
  // The space after "t=3" belongs to the check: it ends the request target, so a value such as 30
  // would not match.
  EXPECT_TRUE(requests[0].starts_with("POST /v1.40/containers/c1/stop?t=3 ")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("POST /v1.40/containers/c1/restart?t=3 ")) << requests[1];
}

TEST(DockerClient, ABodyHasATimeLimitAndAPullStreamAnIdleLimit) {
  using namespace std::chrono_literals;
  JobRuntime runtime;
  // Two different clocks: body_timeout bounds a body as a whole, while pull_idle_timeout bounds
  // the silence between pieces of a stream and starts anew with data. The head limit of 5 s is
  // kept well above both, so that it does not get in the way.
  const DockerClient::Settings quick{.head_timeout = 5s, .body_timeout = 300ms, .pull_idle_timeout = 400ms};
  const std::string record = R"({"status":"Downloading","id":"l1"})" "\n";
  ScriptedReply stalled_body = raw({test::response_head(200, {"Content-Length: 2"}), "[]"}, 1);
  // Steady pieces, but the body takes longer than its limit as a whole.
  ScriptedReply slow_body = chunked_reply(200, repeated(" ", 8), 100ms);
  // A stream that takes twice the idle limit as a whole, never idle that long.
  ScriptedReply steady_stream = chunked_reply(200, repeated(record, 8), 100ms);
  // The first record is sent and the second held, so the stream falls silent and the idle limit
  // ends it after one item.
  ScriptedReply stalled_stream = chunked_reply(200, {record, record});
  stalled_stream.gate_before = 2;
  ScriptedServer server({stalled_body, slow_body, steady_stream, stalled_stream});
  const DockerClient client = DockerClient::for_address(server.address(), quick);

  const std::string ended = "the answer of the Docker daemon at " + server.authority() + " did not end within 300 ms";
  // Two rounds with the same expected words: the first answer stalls after its head, the second
  // keeps sending spaces for about 800 ms. Progress does not extend the limit of a body.
  for (int i = 0; i < 2; ++i) {
    const DockerError error = failure_of(runtime, client.list_containers());
    EXPECT_EQ(error.kind(), DockerError::Kind::Timeout);
    EXPECT_EQ(std::string(error.what()), ended);
  }
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            std::vector<std::string>(8, "Downloading"));
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            (std::vector<std::string>{"Downloading", "!no data from the Docker daemon at " + server.authority() +
                                                         " for 400 ms"}));
  // Lets go of the pieces that the stalled answers still hold, once the client's behaviour has
  // been checked.
  server.open_gate();
}

TEST(DockerClient, APullLineLongerThanItsLimitEndsTheStream) {
  JobRuntime runtime;
  const std::string record = R"({"status":"Waiting","id":"l1"})" "\n";
  // After one good record come 2000 bytes without a line feed. Five chunks make exactly 1000
  // bytes, which is still allowed; the sixth goes past the limit and ends the stream. The record
  // before the long line is kept.
  std::vector<std::string> chunks{record};
  for (int i = 0; i < 10; ++i) {
    chunks.push_back(std::string(200, 'x'));
  }
  ScriptedServer server({chunked_reply(200, chunks)});
  const DockerClient client = DockerClient::for_address(server.address(), DockerClient::Settings{.pull_line_limit = 1000});
  EXPECT_EQ(summary(runtime.run(test::pull_all(client, test::nextcloud_latest()))),
            (std::vector<std::string>{"Waiting", "!invalid pull record: a line longer than the limit of 1000 bytes"}));
}

TEST(PullLines, ALineIsBoundedByTheLimitWhateverItsPieces) {
  // 13 is the length of the text around the letters: 11 bytes up to the opening quote of the value
  // and 2 for the closing quote and brace. With 87 letters the record has exactly 100 bytes, as
  // the assertion confirms.
  const std::string fits = R"({"status":")" + std::string(100 - 13, 'a') + R"("})";
  ASSERT_EQ(fits.size(), 100U);
  PullLines lines(100);
  // A line exactly at the limit, fed in small pieces, is a record.
  for (std::size_t i = 0; i < fits.size(); i += 7) {
    // substr cuts the last piece short by itself: 100 bytes give 14 pieces of 7 and one of 2.
    lines.feed(std::string_view(fits).substr(i, 7));
  }
  // The line feed ends the line but does not count towards its length, or this record of 100 bytes
  // would be refused.
  lines.feed("\n");
  // One byte more is not, even before its line feed comes.
  lines.feed(fits.substr(0, 60));
  // 60 + 41 = 101 bytes, one more than the limit. failed() turns true at once, although the first
  // record has not been taken yet.
  lines.feed(fits.substr(0, 41));
  EXPECT_TRUE(lines.failed());
  // Input after a failure is ignored, so this complete and valid line gives no record. take() then
  // returns what was queued, in order: the first record, the failure, and after that nothing.
  lines.feed("\n" + fits + "\n");
  const auto first = lines.take();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::holds_alternative<CreateImageInfo>(*first));
  const auto second = lines.take();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<PullFailure>(*second).message, "invalid pull record: a line longer than the limit of 100 bytes");
  EXPECT_FALSE(lines.take().has_value());

  // The default limit: 1 MiB.
  PullLines endless;
  // 256 pieces of 4096 bytes are exactly 1 MiB and still fit; the 257th crosses the limit. Spaces
  // count like other bytes. The loop's own bound keeps the test finite if the limit did not work.
  const std::string piece(4096, ' ');
  for (int i = 0; i < 257 && !endless.failed(); ++i) {
    endless.feed(piece);
  }
  EXPECT_TRUE(endless.failed());
  const auto failure = endless.take();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(std::get<PullFailure>(*failure).message, "invalid pull record: a line longer than the limit of 1 MiB");
}

#ifndef _WIN32
TEST(DockerClient, ConnectionsAreClosedOnExec) {
  JobRuntime runtime;
  ScriptedServer server({reply(200, "[]")});
  const DockerClient client = DockerClient::for_address(server.address());
  runtime.run(client.list_containers());
  // The client's end of the kept connection: its peer is the server's port.
  int found = 0;
  // Looks through the first 1024 descriptors of the process; getpeername fails for those that are
  // closed or are not connected sockets, and they are passed over. The server runs in the same
  // process, but its end of the connection has the client's port as its peer and so does not
  // match.
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == server.port()) {
      ++found;
      // With FD_CLOEXEC set the descriptor is closed when the process executes another program, so
      // a child program does not inherit the connection to the daemon.
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
  }
  // Guards against a test that passes without having looked at anything: the kept connection must
  // have been found, and just once.
  EXPECT_EQ(found, 1);
}
#endif

}  // namespace
}  // namespace zarured::wire
