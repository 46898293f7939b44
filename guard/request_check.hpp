#pragma once

// Which requests the guard lets through to dockerd, decided on a parsed head
// alone. No I/O: the connection relay parses, this decides.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarured::guard {

struct HeaderField {
  std::string name;
  std::string value;  // without the whitespace around it
};

// A request head as parsed.
struct RequestHead {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::vector<HeaderField> fields;  // in the order received, repeated ones repeated
  bool folded = false;  // a field line continued on the next line (obsolete line folding)
};

// Why the guard answers a request itself.
enum class Reason {
  target_form,          // not a path (absolute-form, authority-form, "*")
  version,              // not HTTP/1.0 or HTTP/1.1, or no request line at all
  malformed,            // not a valid HTTP/1.1 head
  head_too_large,       // over max_head_bytes
  slow_head,            // not in whole within the head time limit
  no_host,              // no Host field
  many_hosts,           // more than one Host field
  foreign_host,         // a Host other than 127.0.0.1:PORT or localhost:PORT
  origin,               // an Origin field: sent by a web page
  fetch_metadata,       // a Sec-Fetch-* field: sent by a web browser
  websocket,            // Upgrade: websocket
  length_and_chunked,   // both Content-Length and Transfer-Encoding
  transfer_encoding,    // Transfer-Encoding other than one "chunked", or on HTTP/1.0
  bad_content_length,   // Content-Length not a single decimal number
  many_content_lengths, // Content-Length repeated
  folded,               // obsolete line folding
  bad_chunk,            // the body's chunked framing is broken
  too_many_connections, // over the connection bound
  engine_starting,      // dockerd did not answer within the start wait
  engine_unreachable,   // dockerd's socket took no connection
  bad_answer,           // dockerd ended the exchange before a whole answer head
};

// The guard's own answer.
struct Refusal {
  unsigned status = 0;  // 400, 403, 408, 502 or 503
  Reason reason{};
  std::string message;  // for the user, without a final period
};

// The answer for `reason` on the guard listening on `port`.
[[nodiscard]] Refusal refusal(Reason reason, std::uint16_t port);

// Nothing when the request may go to dockerd unchanged; otherwise the refusal.
// The guard listening on `port` accepts the Host values 127.0.0.1:PORT and
// localhost:PORT (any letter case), as the Docker command-line tools, docker-py
// and the program send them for DOCKER_HOST=tcp://127.0.0.1:PORT or tcp://localhost:PORT,
// and an empty Host, as the docker client sends BuildKit's /session and /grpc upgrades.
// Refused: a target that is not a path; another version than HTTP/1.0 or 1.1; no, two
// or another Host; any Origin, any Sec-Fetch-* field, Upgrade: websocket; unsafe
// framing (Content-Length with Transfer-Encoding, a Transfer-Encoding other than one
// "chunked" or on HTTP/1.0, a Content-Length repeated or not a decimal number, a
// folded line).
[[nodiscard]] std::optional<Refusal> check_request(const RequestHead& head, std::uint16_t port);

// Whether `name` equals `expected` ignoring ASCII letter case.
[[nodiscard]] bool same_letters(std::string_view name, std::string_view expected) noexcept;

}  // namespace zarured::guard
