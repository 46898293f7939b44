// Which parsed heads the guard passes: the real clients' own heads pass, the attacks and
// unsafe framing are refused with the right status.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guard/request_check.hpp"

namespace zarured::guard {
namespace {

// Feeds hand-built request heads to check_request and compares the verdict with the expected one,
// with no socket or parser involved. The get and post helpers build the heads, cases() collects
// them in a table with the expected reason and status, and one test walks that table with a single
// port. Two further tests cover what the table can't: that the port argument decides which Host is
// accepted, and the exact answer given while the engine starts. The tests share only constants, so
// they can run in any order.
constexpr std::uint16_t guarded_port = 2375;

// One row of the table, filled by position, so the order of the members matters to the rows in
// cases(). A row that must pass ends at std::nullopt; a row that must be refused gives both a
// reason and a status.
struct Case {
  const char* name;
  RequestHead head;
  std::optional<Reason> reason;  // nothing: passed
  // Stays 0 in rows that pass, where the loop moves on before comparing it. A refusal row that
  // left it out would expect status 0 and fail.
  unsigned status = 0;           // of the refusal
};

// The version is the major number times ten plus the minor: 11 is HTTP/1.1, 10 is HTTP/1.0, 20 is
// HTTP/2 and 9 is HTTP/0.9. The fields come first because they differ from row to row, while the
// target and version can mostly keep their defaults.
RequestHead get(std::vector<HeaderField> fields, std::string target = "/_ping", unsigned version = 11) {
  return RequestHead{"GET", std::move(target), version, std::move(fields), false};
}

// The version is fixed at 11 here, so the row that needs a POST over HTTP/1.0 builds its
// RequestHead directly.
RequestHead post(std::vector<HeaderField> fields, std::string target = "/v1.40/containers/create") {
  return RequestHead{"POST", std::move(target), 11, std::move(fields), false};
}

// A Host that passes for guarded_port. Rows about another field or about the target carry it so
// that the refusal comes from what they test and not from the Host. Its port is spelled out, so it
// has to change together with guarded_port.
const HeaderField local{"Host", "127.0.0.1:2375"};

std::vector<Case> cases() {
  // Refusals over the target, version or framing expect 400; those over the Host or signs of a
  // browser expect 403. Where a head could break two rules, the row also fixes which reason wins:
  // a good Host followed by a foreign one must give many_hosts, not foreign_host. An empty Host
  // passes alone, yet adding an Origin gets it refused for the Origin. The length of twenty nines
  // is refused because the largest 64-bit value is 18446744073709551615, also twenty digits but
  // smaller.
  std::vector<Case> all = {
      // What the real clients send.
      {"docker CLI ping",
       get({{"Host", "127.0.0.1:2375"}, {"User-Agent", "Docker-Client/20.10.24+dfsg1 (linux)"}}),
       std::nullopt},
      {"docker CLI HEAD ping", RequestHead{"HEAD", "/_ping", 11, {{"Host", "localhost:2375"}}, false},
       std::nullopt},
      {"docker CLI import, chunked",
       post({{"Host", "127.0.0.1:2375"},
             {"User-Agent", "Docker-Client/20.10.24+dfsg1 (linux)"},
             {"Content-Type", "application/x-tar"},
             {"Transfer-Encoding", "chunked"}},
            "/v1.41/images/create?fromSrc=-&message=&repo=zarured-test&tag=latest"),
       std::nullopt},
      {"docker CLI exec start, upgrade to tcp",
       post({{"Host", "127.0.0.1:2375"},
             {"User-Agent", "Docker-Client/20.10.24+dfsg1 (linux)"},
             {"Content-Length", "38"},
             {"Connection", "Upgrade"},
             {"Content-Type", "application/json"},
             {"Upgrade", "tcp"}},
            "/v1.41/exec/4f1c/start"),
       std::nullopt},
      {"docker-py",
       get({{"Host", "localhost:2375"},
            {"User-Agent", "docker-sdk-python/5.0.3"},
            {"Accept-Encoding", "gzip, deflate"},
            {"Accept", "*/*"},
            {"Connection", "keep-alive"}},
           "/version"),
       std::nullopt},
      {"the program's image list",
       get({{"Host", "localhost:2375"}, {"Content-Type", "application/json"}},
           "/v1.40/images/json?all=true&filters=%7B%7D&digests=false"),
       std::nullopt},
      {"the program's pull",
       post({{"Host", "localhost:2375"},
             {"Content-Type", "application/json"},
             {"X-Registry-Auth", "eyJ1c2VybmFtZSI6bnVsbH0="}},
            "/v1.40/images/create?fromImage=nextcloud&tag=latest"),
       std::nullopt},
      {"the program's create, with a body",
       post({{"Host", "localhost:2375"}, {"Content-Type", "application/json"}, {"Content-Length", "27"}}),
       std::nullopt},
      {"HTTP/1.0", get({local}, "/_ping", 10), std::nullopt},
      {"Host in capitals", get({{"Host", "LOCALHOST:2375"}}), std::nullopt},
      {"field names in any case", get({{"hOsT", "127.0.0.1:2375"}}), std::nullopt},
      {"a path of two slashes", get({local}, "//v1.40/version"), std::nullopt},
      {"Content-Length 0", post({local, {"Content-Length", "0"}}), std::nullopt},
      {"docker CLI BuildKit session, empty Host",
       post({{"Host", ""},
             {"User-Agent", "Docker-Client/26.1.5+dfsg1 (linux)"},
             {"Connection", "Upgrade"},
             {"Upgrade", "h2c"},
             {"X-Docker-Expose-Session-Uuid", "3zj9q1c0"}},
            "/session"),
       std::nullopt},
      {"docker CLI BuildKit grpc, empty Host",
       post({{"Host", ""}, {"Connection", "Upgrade"}, {"Upgrade", "h2c"}}, "/grpc"), std::nullopt},
      {"empty Host, blanks only", get({{"Host", " \t"}}), std::nullopt},
      {"empty Host with an Origin", post({{"Host", ""}, {"Origin", "http://evil.example"}}), Reason::origin, 403},

      // Where the request goes.
      {"absolute-form target", get({local}, "http://127.0.0.1:2375/_ping"), Reason::target_form, 400},
      {"asterisk target", RequestHead{"OPTIONS", "*", 11, {local}, false}, Reason::target_form, 400},
      {"authority-form target", RequestHead{"CONNECT", "127.0.0.1:2375", 11, {local}, false}, Reason::target_form,
       400},
      {"empty target", get({local}, ""), Reason::target_form, 400},
      {"HTTP/2", get({local}, "/_ping", 20), Reason::version, 400},
      {"HTTP/0.9", get({local}, "/_ping", 9), Reason::version, 400},

      // Which host it is for (DNS rebinding).
      {"foreign Host", get({{"Host", "rebind.attacker.example:2375"}}), Reason::foreign_host, 403},
      {"Host without port: localhost", get({{"Host", "localhost"}}), Reason::foreign_host, 403},
      {"Host without port: 127.0.0.1", get({{"Host", "127.0.0.1"}}), Reason::foreign_host, 403},
      {"Host with another port", get({{"Host", "127.0.0.1:2376"}}), Reason::foreign_host, 403},
      {"Host with an empty port", get({{"Host", "localhost:"}}), Reason::foreign_host, 403},
      {"Host with a trailing dot", get({{"Host", "localhost.:2375"}}), Reason::foreign_host, 403},
      {"Host that only begins right", get({{"Host", "127.0.0.1:2375.rebind.example"}}), Reason::foreign_host, 403},
      {"Host of IPv6 loopback", get({{"Host", "[::1]:2375"}}), Reason::foreign_host, 403},
      {"Host listing two", get({{"Host", "127.0.0.1:2375, evil.example"}}), Reason::foreign_host, 403},
      {"no Host", get({}, "/_ping", 10), Reason::no_host, 403},
      {"two Hosts", get({local, {"Host", "127.0.0.1:2375"}}), Reason::many_hosts, 403},
      {"two Hosts, one empty", get({{"Host", ""}, {"Host", "rebind.example:2375"}}), Reason::many_hosts, 403},
      {"two empty Hosts", get({{"Host", ""}, {"Host", ""}}), Reason::many_hosts, 403},
      {"two Hosts, the second foreign", get({local, {"host", "rebind.example:2375"}}), Reason::many_hosts, 403},

      // Web pages and browsers.
      {"Origin", post({local, {"Origin", "http://evil.example"}}), Reason::origin, 403},
      {"Origin: null", post({local, {"Origin", "null"}}), Reason::origin, 403},
      {"Origin of the engine itself", post({local, {"Origin", "http://127.0.0.1:2375"}}), Reason::origin, 403},
      {"empty Origin, lower case", post({local, {"origin", ""}}), Reason::origin, 403},
      {"Sec-Fetch-Site: cross-site", post({local, {"Sec-Fetch-Site", "cross-site"}}), Reason::fetch_metadata, 403},
      {"Sec-Fetch-Mode alone", post({local, {"Sec-Fetch-Mode", "no-cors"}}), Reason::fetch_metadata, 403},
      {"sec-fetch-dest, lower case", get({local, {"sec-fetch-dest", "document"}}), Reason::fetch_metadata, 403},
      {"WebSocket upgrade",
       get({local,
            {"Connection", "Upgrade"},
            {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}},
           "/v1.40/containers/x/attach/ws?stream=1&stdin=1"),
       Reason::websocket, 403},
      {"WebSocket upgrade in capitals", get({local, {"Upgrade", "WebSocket"}}), Reason::websocket, 403},
      {"WebSocket among other protocols", get({local, {"Upgrade", "h2c, websocket/13"}}), Reason::websocket, 403},

      // Framing that two parsers could read two ways (request smuggling).
      {"Content-Length and Transfer-Encoding",
       post({local, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}), Reason::length_and_chunked, 400},
      {"Transfer-Encoding gzip", post({local, {"Transfer-Encoding", "gzip"}}), Reason::transfer_encoding, 400},
      {"Transfer-Encoding gzip, chunked", post({local, {"Transfer-Encoding", "gzip, chunked"}}),
       Reason::transfer_encoding, 400},
      {"Transfer-Encoding chunked, chunked", post({local, {"Transfer-Encoding", "chunked, chunked"}}),
       Reason::transfer_encoding, 400},
      {"Transfer-Encoding twice", post({local, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}),
       Reason::transfer_encoding, 400},
      {"Transfer-Encoding on HTTP/1.0",
       RequestHead{"POST", "/v1.40/containers/create", 10, {local, {"Transfer-Encoding", "chunked"}}, false},
       Reason::transfer_encoding, 400},
      {"Content-Length twice, the same", post({local, {"Content-Length", "5"}, {"Content-Length", "5"}}),
       Reason::many_content_lengths, 400},
      {"Content-Length as a list", post({local, {"Content-Length", "5, 5"}}), Reason::bad_content_length, 400},
      {"Content-Length with a sign", post({local, {"Content-Length", "+5"}}), Reason::bad_content_length, 400},
      {"Content-Length negative", post({local, {"Content-Length", "-1"}}), Reason::bad_content_length, 400},
      {"Content-Length in hexadecimal", post({local, {"Content-Length", "0x10"}}), Reason::bad_content_length, 400},
      {"Content-Length empty", post({local, {"Content-Length", ""}}), Reason::bad_content_length, 400},
      {"Content-Length over 64 bits", post({local, {"Content-Length", "99999999999999999999"}}),
       Reason::bad_content_length, 400},
  };
  // Built outside the list because post() has no parameter for the folded flag. The value "a b"
  // looks like any other, so the flag alone must bring the refusal.
  RequestHead folded = post({local, {"X-Note", "a b"}});
  folded.folded = true;
  all.push_back({"folded line", folded, Reason::folded, 400});
  return all;
}

TEST(RequestCheck, PassesTheClientsHeadsAndRefusesTheRest) {
  // The table is returned by value; the loop keeps that temporary alive to its end, so the
  // reference to each row stays valid.
  for (const auto& c : cases()) {
    // Adds the row's name to any failure reported in this pass of the loop; without it, a failure
    // would not tell which row it belongs to.
    SCOPED_TRACE(c.name);
    const auto refused = check_request(c.head, guarded_port);
    if (!c.reason) {
      // GoogleTest evaluates the streamed text only when the expectation fails, which here means
      // refused holds a value, so reading its message is valid.
      EXPECT_FALSE(refused) << "refused: " << refused->message;
      continue;
    }
    // Must be an ASSERT, since the lines below read through refused. A failure here ends the whole
    // test, and the rows after this one are not tried.
    ASSERT_TRUE(refused);
    // The reason is compared as well as the status because many reasons share one: foreign_host
    // and origin both give 403, so the status alone could hide a refusal made for the wrong cause.
    EXPECT_EQ(refused->reason, *c.reason) << refused->message;
    EXPECT_EQ(refused->status, c.status);
  }
}

TEST(RequestCheck, AcceptsTheHostsOfItsOwnPortOnly) {
  // Kept in a variable because the same head is judged twice: accepted for port 23781, then
  // refused for 2375. Only the port argument differs, so a check with a built-in port would fail
  // one of the two.
  const RequestHead on_23781 = get({{"Host", "localhost:23781"}});
  EXPECT_FALSE(check_request(on_23781, 23781));
  EXPECT_FALSE(check_request(get({{"Host", "127.0.0.1:23781"}}), 23781));
  const auto refused = check_request(on_23781, 2375);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::foreign_host);
  // The answer names what would have been accepted.
  EXPECT_NE(refused->message.find("127.0.0.1:2375 or localhost:2375"), std::string::npos) << refused->message;
}

// Takes the refusal straight from its reason, with no head to check. The text is compared whole,
// unlike the substring search in the test above, so any rewording must be made here too.
TEST(RequestCheck, TheEngineStartingMessageIsExact) {
  const Refusal starting = refusal(Reason::engine_starting, guarded_port);
  // 503 is HTTP's status for a service that is unavailable for now, which sets this answer apart
  // from the 400 and 403 given for a fault in the request.
  EXPECT_EQ(starting.status, 503u);
  // The port is passed to refusal() but must not show up in this message, whereas the foreign_host
  // message names it.
  EXPECT_EQ(starting.message, "the engine is starting");
}

}  // namespace
}  // namespace zarured::guard
