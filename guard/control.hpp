#pragma once

// The guard's control socket: a unix socket inside the distribution through which a
// command run there (`zarured-guard --stop`) asks the running guard to stop. Web pages
// reach only TCP ports, never a unix socket; the socket is root's alone (mode 0600).

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "guard/limits.hpp"

namespace zarured::guard {

// A connection to the control socket sends its request within this time, or is closed:
// the asking command writes its line at once.
inline constexpr std::chrono::seconds control_request_time{5};
// Control connections held at once at most; one more is closed at once. The program
// asks once per stop, so a few are ever open.
inline constexpr std::size_t max_control_connections = 16;
// `--stop` waits this long for the guard to end: the guard's own limit for dockerd, then
// room for dockerd's kill and the guard's exit.
inline constexpr std::chrono::seconds stop_ask_wait = engine_stop_wait + std::chrono::seconds(15);

// The one request the control socket takes, a line.
inline constexpr std::string_view stop_request = "stop\n";

// Opens the control socket at `path` (a stale one left by a guard that died is replaced:
// the guard holds the TCP port, so no other guard serves there). Throws
// boost::system::system_error when it cannot.
[[nodiscard]] boost::asio::local::stream_protocol::acceptor open_control(boost::asio::any_io_executor executor,
                                                                         const std::string& path);

// Serves the control socket until it is closed: a connection that sends stop_request
// within control_request_time calls `stop` and is then held open until the guard ends,
// so that the asking command learns of the end when its connection closes.
[[nodiscard]] boost::asio::awaitable<void> serve_control(boost::asio::local::stream_protocol::acceptor& acceptor,
                                                         std::function<void()> stop);

// `zarured-guard --stop`: asks the guard on the control socket `path` to stop and waits
// until it has ended, `limit` at most. 0 once it has ended or when no guard runs there;
// 1 when it did not end within `limit` or the socket refused the request.
[[nodiscard]] int ask_guard_to_stop(const std::string& path, std::chrono::steady_clock::duration limit);

}  // namespace zarured::guard
