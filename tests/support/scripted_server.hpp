#pragma once

// A scripted HTTP/1.1 server on a loopback port for wire tests: it records the raw
// bytes of every request it receives and answers each with the next scripted reply,
// written piece by piece, so a test controls how an answer is framed and timed.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarured::test {

struct ScriptedReply {
  // Written one after another, each with a write of its own.
  std::vector<std::string> pieces;
  // Waited before every piece but the first.
  std::chrono::milliseconds pause{0};
  // Before writing the piece with this index, wait until the test calls open_gate().
  std::optional<std::size_t> gate_before;
  // After the reply: close the connection instead of waiting for the next request on it.
  bool close = false;
  // Read the request, then close the connection without answering.
  bool drop = false;
  // Read the request, then neither answer nor close until the server stops.
  bool silent = false;
};

// The head of an answer, ending with the blank line; `headers` are whole lines without CRLF.
[[nodiscard]] std::string response_head(unsigned status, const std::vector<std::string>& headers);

// A whole answer with a Content-Length, in one piece.
[[nodiscard]] ScriptedReply reply(unsigned status, const std::string& body = {}, std::vector<std::string> headers = {});

// A chunked answer: the head, then one piece per chunk, then the last chunk.
[[nodiscard]] ScriptedReply chunked_reply(unsigned status, const std::vector<std::string>& chunks,
                                          std::chrono::milliseconds pause = std::chrono::milliseconds(0));

// A reply for every request whose bytes begin with `request_prefix` (such as
// "GET /v1.40/events"), whenever it comes: requests made at the same time by different jobs
// arrive in no fixed order.
struct ScriptedRoute {
  std::string request_prefix;
  ScriptedReply reply;
};

// A chunked answer that stays open: the head and one piece per chunk, no last chunk; the
// connection is held until the client closes it or the server stops.
[[nodiscard]] ScriptedReply open_stream(const std::vector<std::string>& chunks,
                                        std::chrono::milliseconds pause = std::chrono::milliseconds(0));

class ScriptedServer {
 public:
  // Replies are used in the order in which requests arrive, over all connections; a request
  // that matches a route gets the route's reply instead, and takes none of `replies`.
  explicit ScriptedServer(std::vector<ScriptedReply> replies, std::vector<ScriptedRoute> routes = {});
  // Listening on `port` of the loopback address `address` (another 127.x.y.z than the other peers').
  ScriptedServer(std::vector<ScriptedReply> replies, const std::string& address, unsigned short port);
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  ~ScriptedServer();

  [[nodiscard]] unsigned short port() const;
  [[nodiscard]] std::string authority() const;
  [[nodiscard]] std::string address() const { return "tcp://" + authority(); }

  // The raw bytes of each request received so far, in order of arrival.
  [[nodiscard]] std::vector<std::string> requests() const;
  [[nodiscard]] std::size_t connections() const;
  // Blocks until `count` requests have arrived or `limit` has passed; whether they did.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Lets replies waiting at their gate go on.
  void open_gate();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarured::test
