#pragma once

// Client connections: each request checked, then passed to dockerd unchanged, and
// its answer passed back as it comes.

#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "guard/engine.hpp"
#include "guard/event_loop.hpp"
#include "guard/limits.hpp"
#include "guard/refusal_log.hpp"

namespace zarured::guard {

// What every connection shares; one io_context thread uses it.
struct GuardContext {
  std::uint16_t port;  // the listening port, which the accepted Host values name
  Limits limits;
  Engine& engine;  // dockerd, and its socket
  RefusalLog& log;
  SpinWindow& spin;  // kept open while the next event is due within microseconds
  std::size_t open_connections = 0;
};

// Accepts connections until the acceptor is closed. Each is served on its own
// (serve_connection) while fewer than limits.max_connections are open; past that a
// new one gets 503 at once and is closed.
[[nodiscard]] boost::asio::awaitable<void> accept_connections(boost::asio::ip::tcp::acceptor& acceptor,
                                                              GuardContext& context);

// Serves one client until it or dockerd ends the connection, over a connection of its
// own to dockerd. Every request head is read whole (within limits.head_time, the next
// one within limits.idle_time) and checked (check_request) before any byte of it goes
// to dockerd; a refused one gets the guard's answer and the connection is closed. What
// passes goes on as received: the head's own bytes, the body as its framing is read,
// never held whole; the answer comes back as it arrives, and the next head is read once
// it has ended. The client's end during an answer is passed on (dockerd then ends the
// answer). After 101 or an answer without a length the bytes are copied both ways until
// each side ends, each end passed on as a half-close. Memory: two buffers of
// max_head_bytes.
[[nodiscard]] boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket client,
                                                            GuardContext& context);

}  // namespace zarured::guard
