#pragma once

// Steps shared by the Docker client's connections and the HTTPS GET: name
// resolution that gives up at a deadline, and connecting, by sockets that
// children of this program never inherit.

#include <chrono>
#include <string>
#include <tuple>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace zarured::wire::net {

using tcp = boost::asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

// Children must not hold the program's connections open (a browser started for a link
// would keep the daemon's connection alive): close-on-exec, or not inheritable on Windows.
void keep_from_children(tcp::socket& socket);

// Resolves `host` and `port`, giving up at `deadline` with boost::asio::error::timed_out.
// The system resolver cannot be interrupted: a late answer is dropped when it comes.
[[nodiscard]] boost::asio::awaitable<std::tuple<boost::system::error_code, tcp::resolver::results_type>> resolve_by(
    std::string host, std::string port, Deadline deadline);

// Connects `stream` to the first of `endpoints` that takes the connection, by `deadline`;
// each socket is kept from children before it connects. Returns the last failure
// (host_not_found when there is no endpoint), or nothing once connected. A timeout ends
// the tries.
[[nodiscard]] boost::asio::awaitable<boost::system::error_code> connect_by(boost::beast::tcp_stream& stream,
                                                                           tcp::resolver::results_type endpoints,
                                                                           Deadline deadline);

}  // namespace zarured::wire::net
