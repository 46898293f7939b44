// The guard in front of a real dockerd (tests/guard/guard-peer.sh): each attack sent
// through the guard and, in the same test, straight to dockerd, which shows that the
// attack works there and that the guard is what refuses it; then the forms that must pass.

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "raw_client.hpp"

namespace zarured::guard::test {
namespace {

// Both ports lead to the same dockerd, one through the guard and one around it. That lets a test
// send a request by one way and check its effect by the other.
constexpr std::uint16_t guard_port = ZARURED_GUARD_PEER_PORT;
constexpr std::uint16_t direct_port = ZARURED_GUARD_DIRECT_PORT;
// The tests compare this file's size before and after a request, so nothing else may use this
// guard while they run.
const std::string guard_log = std::string(ZARURED_GUARD_PEER_DIR) + "/guard.log";

// A container with the whole of /tmp mounted: what an attacker creates to own the user's files.
const std::string create_body = R"({"Image":"zarured-guard-test:latest","HostConfig":{"Binds":["/tmp:/host-tmp:ro"]}})";

// The port belongs in the value: the guard refuses a Host of a bare "localhost".
std::string authority(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// POST /containers/create?name=NAME with `host` and the extra field lines `extra`.
std::string create(const std::string& name, const std::string& host, const std::string& extra = "",
                   const std::string& target_prefix = "") {
  return "POST " + target_prefix + "/v1.40/containers/create?name=" + name + " HTTP/1.1\r\nHost: " + host +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(create_body.size()) + "\r\n" +
         extra + "\r\n" + create_body;
}

// The same body sent chunked, with `chunk_line_end` after its size (CRLF when well formed).
std::string create_chunked(const std::string& name, const std::string& host, const std::string& extra,
                           const std::string& chunk_line_end = "\r\n") {
  // Chunk sizes are hexadecimal: the body's 82 bytes are announced as "52". With a
  // `chunk_line_end` of " \r\n" the line becomes "52 \r\n", which is the malformed case.
  std::ostringstream size;
  size << std::hex << create_body.size();
  return "POST /v1.40/containers/create?name=" + name + " HTTP/1.1\r\nHost: " + host +
         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n" + extra + "\r\n" + size.str() +
         chunk_line_end + create_body + "\r\n0\r\n\r\n";
}

// Sets up, checks and cleans without passing the guard, so these steps neither depend on its rules
// nor add lines to its log. Connection: close makes dockerd end the connection after the one
// answer.
Answer direct(const std::string& method, const std::string& path) {
  return round_trip(direct_port, method + " /v1.40" + path + " HTTP/1.1\r\nHost: " + authority(direct_port) +
                                   "\r\nConnection: close\r\n\r\n");
}

bool container_exists(const std::string& name) {
  // dockerd is asked, not the guard, since the question is whether a request had an effect there.
  // Statuses other than 200 and 404 fail the test and then count as "does not exist".
  const Answer answer = direct("GET", "/containers/" + name + "/json");
  EXPECT_TRUE(answer.status == 200 || answer.status == 404) << answer.status << " " << answer.error;
  return answer.status == 200;
}

// The answer is dropped on purpose: a container that is not there gives an error status, which is
// fine for a cleanup. force=1 removes a running container as well.
void remove_container(const std::string& name) { direct("DELETE", "/containers/" + name + "?force=1"); }

// A file that cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GuardPeer : public ::testing::Test {
 protected:
  // A running container for the attaches, made straight on dockerd.
  static void SetUpTestSuite() {
    // A container left by a run that was cut short would still hold the name, and the create below
    // would then be refused.
    remove_container("guard-peer-running");
    // The length 37 is counted by hand for the body below, {"Image":"zarured-guard-test:latest"}.
    // Change it together with the image's name, or dockerd reads a cut body or waits for more.
    const Answer created = round_trip(
        direct_port, "POST /v1.40/containers/create?name=guard-peer-running HTTP/1.1\r\nHost: " +
                         authority(direct_port) +
                         "\r\nContent-Type: application/json\r\nContent-Length: 37\r\nConnection: close\r\n\r\n"
                         R"({"Image":"zarured-guard-test:latest"})");
    ASSERT_EQ(created.status, 201u) << created.body << created.error;
    // 204 means that this call started it. The attach and exec requests below need a container
    // that is running, not just created.
    ASSERT_EQ(direct("POST", "/containers/guard-peer-running/start").status, 204u);
  }
  static void TearDownTestSuite() { remove_container("guard-peer-running"); }
};

// One row of the table: what to send, and what to expect from each of the two ways. The requests
// are made by a function because the port in Host and the container's name differ between the
// ways.
struct Attack {
  const char* name;
  // The requests, in order on one connection, aimed at 127.0.0.1:PORT; those that create
  // a container name it NAME.
  std::function<std::vector<std::string>(std::uint16_t port, const std::string& name)> requests;
  // One status for each request, in the same order. The test indexes both lists by the request's
  // number without checking their length, so a row with two requests needs two entries in each.
  std::vector<unsigned> guard_statuses;   // the last one is the guard's refusal
  std::vector<unsigned> direct_statuses;  // dockerd alone
  // Checked apart from the status, for a status alone does not show what dockerd did. It is false
  // for the WebSocket row, whose 101 creates no container.
  bool direct_creates;                    // dockerd alone made the container NAME
};

std::vector<Attack> attacks() {
  // Wraps a function that makes one request into one that returns a list of one, the form that
  // `requests` has.
  const auto one = [](auto make) {
    return [make](std::uint16_t port, const std::string& name) { return std::vector<std::string>{make(port, name)}; };
  };
  return {
      {"foreign Host (DNS rebinding)",
       one([](std::uint16_t port, const std::string& name) {
         // The port is the right one and the name alone is foreign. That is what a browser sends
         // after a page's own name has been made to resolve to 127.0.0.1.
         return create(name, "rebind.attacker.example:" + std::to_string(port));
       }),
       {403}, {201}, true},
      {"Host without its port",
       one([](std::uint16_t, const std::string& name) { return create(name, "localhost"); }), {403}, {201}, true},
      {"two Hosts",
       one([](std::uint16_t port, const std::string& name) {
         // create() has already written a good Host, and the foreign one comes second through
         // `extra`. dockerd refuses this itself with 400, so no container appears on either way.
         return create(name, authority(port), "Host: rebind.attacker.example:" + std::to_string(port) + "\r\n");
       }),
       {403}, {400}, false},
      {"absolute-form target",
       one([](std::uint16_t port, const std::string& name) {
         // Host is right here and the foreign name stands in the request line. By HTTP's rules the
         // target's authority counts and Host is to be ignored, so a check of Host alone would let
         // this through.
         return create(name, authority(port), "", "http://rebind.attacker.example:" + std::to_string(port));
       }),
       {400}, {201}, true},
      {"Origin",
       one([](std::uint16_t port, const std::string& name) {
         return create(name, authority(port), "Origin: http://attacker.example\r\n");
       }),
       {403}, {201}, true},
      {"Origin: null",
       one([](std::uint16_t port, const std::string& name) {
         // Browsers send "null" for pages without an origin of their own, such as sandboxed
         // frames. It counts as an Origin like any other.
         return create(name, authority(port), "Origin: null\r\n");
       }),
       {403}, {201}, true},
      {"Sec-Fetch-Site: cross-site",
       one([](std::uint16_t port, const std::string& name) {
         // A simple cross-site request can come without Origin; these fields are then what tells
         // that a page of another site sent it.
         return create(name, authority(port), "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n");
       }),
       {403}, {201}, true},
      {"WebSocket upgrade",
       one([](std::uint16_t port, const std::string&) {
         // Page scripts may open WebSockets to other origins without a CORS preflight. This one
         // has neither Origin nor Sec-Fetch fields, so it is the upgrade itself that is refused.
         return "GET /v1.40/containers/guard-peer-running/attach/ws?stream=1&stdout=1 HTTP/1.1\r\nHost: " +
                authority(port) +
                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
       }),
       {403}, {101}, false},
      {"a good request, then a forged Host on the same connection",
       [](std::uint16_t port, const std::string& name) {
         // The first request is kept alive and passes. The second shows that each request on a
         // connection is judged, not just the first one.
         return std::vector<std::string>{
             "GET /_ping HTTP/1.1\r\nHost: " + authority(port) + "\r\n\r\n",
             create(name, "rebind.attacker.example:" + std::to_string(port)),
         };
       },
       {200, 403}, {200, 201}, true},
      {"Content-Length with Transfer-Encoding",
       one([](std::uint16_t port, const std::string& name) {
         // The two lengths disagree: 4 bytes against a chunk of 82. Two programs that each believe
         // a different one would see different ends of the body, and the rest of it would be read
         // as a new request by one of them.
         return create_chunked(name, authority(port), "Content-Length: 4\r\n");
       }),
       {400}, {201}, true},
      {"bad chunk size (a space after it)",
       one([](std::uint16_t port, const std::string& name) {
         // dockerd accepts the space after the size and the guard does not, so the two never have
         // to agree on a loosely written size.
         return create_chunked(name, authority(port), "", " \r\n");
       }),
       {400}, {201}, true},
      {"Content-Length twice",
       one([](std::uint16_t port, const std::string& name) {
         // Both fields carry the same value, so nothing is ambiguous yet. The guard refuses the
         // repetition itself and does not compare the values.
         return create(name, authority(port), "Content-Length: " + std::to_string(create_body.size()) + "\r\n");
       }),
       {400}, {201}, true},
  };
}

TEST_F(GuardPeer, RefusesWhatDockerdAloneWouldServe) {
  const auto cases = attacks();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Attack& attack = cases[i];
    SCOPED_TRACE(attack.name);
    // The two ways get names of their own. With one name, the container made on dockerd would hide
    // whether the guard let the second request through.
    const std::string through_guard = "guard-attack-" + std::to_string(i) + "-guard";
    const std::string straight = "guard-attack-" + std::to_string(i) + "-direct";
    // What an earlier run left would make container_exists true, or the create fail for a name in
    // use.
    remove_container(through_guard);
    remove_container(straight);

    // Straight to dockerd: the attack works there (or dockerd refuses it itself).
    {
      RawClient client(direct_port);
      const auto requests = attack.requests(direct_port, straight);
      for (std::size_t r = 0; r < requests.size(); ++r) {
        // The next request goes out only once the answer is in, so each answer belongs to the
        // request with the same index.
        client.send(requests[r]);
        const Answer answer = client.read_answer();
        EXPECT_EQ(answer.status, attack.direct_statuses[r]) << answer.body << answer.error;
      }
      EXPECT_EQ(container_exists(straight), attack.direct_creates);
    }

    // Through the guard: refused before dockerd sees it.
    const auto size_before = file_text(guard_log).size();
    RawClient client(guard_port);
    const auto requests = attack.requests(guard_port, through_guard);
    Answer answer;
    for (std::size_t r = 0; r < requests.size(); ++r) {
      client.send(requests[r]);
      // Declared outside the loop: after it, `answer` holds the last one, the refusal, which the
      // checks below look at.
      answer = client.read_answer();
      EXPECT_EQ(answer.status, attack.guard_statuses[r]) << answer.body << answer.error;
    }
    EXPECT_EQ(answer.fields["content-type"], "application/json");
    EXPECT_EQ(answer.fields["connection"], "close");
    // A refusal must not carry CORS permissions, which could let a page read it. rfind at position
    // 0 returns 0 exactly for names that start with the prefix.
    for (const auto& [name, value] : answer.fields) {
      EXPECT_NE(name.rfind("access-control-", 0), 0u) << name;
    }
    // parse throws on text that is not JSON, which fails the test too. Docker clients show the
    // "message" member as the error.
    const auto body = boost::json::parse(answer.body);
    EXPECT_FALSE(body.at("message").as_string().empty());
    // The guard must not go on reading after a refusal, as what follows on the connection could be
    // the rest of a request whose end is in doubt.
    EXPECT_TRUE(client.closed_by_peer());
    EXPECT_FALSE(container_exists(through_guard));
    // One line in the guard's log.
    const std::string added = file_text(guard_log).substr(size_before);
    // One line also for the row with two requests: the ping that passed is not logged, the refusal
    // is.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find(" " + std::to_string(attack.guard_statuses.back()) + " "), std::string::npos) << added;

    // Only the direct name can exist here when the checks above have passed.
    remove_container(straight);
  }
}

TEST_F(GuardPeer, PassesTheFormsThatLocalToolsUse) {
  const std::string host = "Host: " + authority(guard_port) + "\r\n";
  {
    SCOPED_TRACE("HTTP/1.0, answered and closed");
    RawClient client(guard_port);
    client.send("GET /_ping HTTP/1.0\r\n" + host + "\r\n");
    const Answer answer = client.read_answer();
    EXPECT_EQ(answer.status, 200u) << answer.error;
    EXPECT_EQ(answer.body, "OK");
    EXPECT_TRUE(client.closed_by_peer());
  }
  {
    SCOPED_TRACE("docker-py's head by localhost, then the program's list on the same connection");
    RawClient client(guard_port);
    // Unlike the bare "localhost" in the table of refusals, this one names its port and passes.
    client.send("GET /version HTTP/1.1\r\nHost: localhost:" + std::to_string(guard_port) +
                "\r\nUser-Agent: docker-sdk-python/5.0.3\r\nAccept-Encoding: gzip, deflate\r\nAccept: */*\r\n"
                "Connection: keep-alive\r\n\r\n");
    const Answer version = client.read_answer();
    EXPECT_EQ(version.status, 200u) << version.error;
    EXPECT_TRUE(boost::json::parse(version.body).as_object().contains("ApiVersion"));
    // A Content-Type on a GET without a body is odd but allowed, and must not make the guard wait
    // for one.
    client.send("GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false HTTP/1.1\r\nHost: localhost:" +
                std::to_string(guard_port) + "\r\nContent-Type: application/json\r\n\r\n");
    const Answer images = client.read_answer();
    EXPECT_EQ(images.status, 200u) << images.error;
    EXPECT_TRUE(boost::json::parse(images.body).is_array());
  }
  {
    SCOPED_TRACE("HEAD, whose answer has a length and no body, then GET on the same connection");
    RawClient client(guard_port);
    client.send("HEAD /_ping HTTP/1.1\r\n" + host + "\r\n");
    // The argument tells the client that no body follows. The guard has to know it as well: if it
    // waited for the announced bytes, the GET below would never be answered.
    EXPECT_EQ(client.read_answer(true).status, 200u);
    client.send("GET /_ping HTTP/1.1\r\n" + host + "\r\n");
    const Answer answer = client.read_answer();
    EXPECT_EQ(answer.status, 200u) << answer.error;
    EXPECT_EQ(answer.body, "OK");
  }
  {
    SCOPED_TRACE("two requests in one write");
    RawClient client(guard_port);
    // The second request may reach the guard in the same read as the first. The bytes after the
    // first head must be kept and served next, with the answers in the order of the requests.
    client.send("GET /_ping HTTP/1.1\r\n" + host + "\r\nGET /v1.40/version HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(client.read_answer().body, "OK");
    EXPECT_EQ(client.read_answer().status, 200u);
  }
  {
    SCOPED_TRACE("a chunked body, and Expect: 100-continue");
    remove_container("guard-chunked");
    remove_container("guard-expect");
    // The counterpart of the malformed chunk line: the same request with a plain CRLF after its
    // size passes.
    EXPECT_EQ(round_trip(guard_port, create_chunked("guard-chunked", authority(guard_port), "")).status, 201u);
    EXPECT_TRUE(container_exists("guard-chunked"));
    RawClient client(guard_port);
    const std::string request = create("guard-expect", authority(guard_port), "Expect: 100-continue\r\n");
    // Adding 4 steps over the blank line, so the first part sent is the complete head and the
    // second is exactly the body.
    const auto head_end = request.find("\r\n\r\n") + 4;
    client.send(request.substr(0, head_end));
    // The body is held back until this 100 arrives. A guard that waited for the body before it
    // passed the head on would leave both sides waiting.
    EXPECT_EQ(client.read_answer().status, 100u);
    client.send(request.substr(head_end));
    EXPECT_EQ(client.read_answer().status, 201u);
    EXPECT_TRUE(container_exists("guard-expect"));
    remove_container("guard-chunked");
    remove_container("guard-expect");
  }
}

TEST_F(GuardPeer, PassesBuildKitsSessionUpgradeWithAnEmptyHost) {
  // As the docker client opens a BuildKit session: an empty Host, Upgrade: h2c. dockerd
  // answers 101 and then speaks first, as the HTTP/2 client of the session.
  const std::string http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  const auto size_before = file_text(guard_log).size();
  // The direct way goes first in the same loop and shows that the expected answer is dockerd's
  // own.
  for (const std::uint16_t port : {direct_port, guard_port}) {
    SCOPED_TRACE(port == guard_port ? "through the guard" : "straight to dockerd");
    RawClient client(port);
    // The session's id ends in the port, so the two ways do not open a session with the same id.
    client.send("POST /session HTTP/1.1\r\nHost: \r\nUser-Agent: Docker-Client/20.10.24+dfsg1 (linux)\r\n"
                "Content-Length: 0\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n"
                "X-Docker-Expose-Session-Uuid: guard-peer-session-" +
                std::to_string(port) +
                "\r\nX-Docker-Expose-Session-Name: guard-peer\r\n"
                "X-Docker-Expose-Session-Sharedkey: guard-peer\r\n\r\n");
    Answer answer = client.read_answer();
    EXPECT_EQ(answer.status, 101u) << answer.body << answer.error;
    EXPECT_EQ(answer.fields["upgrade"], "h2c");
    // The client has sent nothing since its head, so these 24 bytes come from dockerd unasked. The
    // guard must copy from dockerd at once and not wait for the client to speak.
    EXPECT_EQ(client.read_exactly(http2_preface.size()), http2_preface);
  }
  // A request that passes leaves the log as it was; the added text is printed if there is any.
  EXPECT_EQ(file_text(guard_log).size(), size_before) << file_text(guard_log).substr(size_before);
}

TEST_F(GuardPeer, CopiesAnUpgradedStreamBothWaysWithItsHalfClose) {
  // exec start as the docker CLI sends it: 101, then stdin in, its end, and the output out.
  const std::string host = "Host: " + authority(guard_port) + "\r\n";
  // cat gives its input back and ends when the input ends. The test can thus see both directions
  // of the stream and the half-close.
  const std::string exec_body = R"({"AttachStdin":true,"AttachStdout":true,"Cmd":["cat"]})";
  const Answer created = round_trip(guard_port, "POST /v1.40/containers/guard-peer-running/exec HTTP/1.1\r\n" + host +
                                                  "Content-Type: application/json\r\nContent-Length: " +
                                                  std::to_string(exec_body.size()) + "\r\n\r\n" + exec_body);
  ASSERT_EQ(created.status, 201u) << created.body;
  // The id ties the two steps together: the exec is created by one request and started by another,
  // on a connection of its own.
  const std::string id = std::string(boost::json::parse(created.body).at("Id").as_string());

  RawClient client(guard_port);
  const std::string start = R"({"Detach":false,"Tty":false})";
  client.send("POST /v1.40/exec/" + id + "/start HTTP/1.1\r\n" + host +
              "Connection: Upgrade\r\nUpgrade: tcp\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(start.size()) + "\r\n\r\n" + start);
  EXPECT_EQ(client.read_answer().status, 101u);
  client.send("through the guard\n");
  // Closes the sending side alone. If the guard passed this on as a full close, cat's output would
  // be lost; if it did not pass it on, cat would never end and neither would the read below.
  client.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  // cat ends when its input ends; the guard ends the stream once dockerd does.
  const std::string output = client.read_to_end();
  // Looked for inside the output, not compared with it: without a Tty, dockerd puts a header of 8
  // bytes before each piece of output.
  EXPECT_NE(output.find("through the guard"), std::string::npos) << output;
  EXPECT_TRUE(client.closed_by_peer());
}

}  // namespace
}  // namespace zarured::guard::test
