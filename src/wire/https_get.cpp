#include "wire/https_get.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "wire/limit_text.hpp"
#include "wire/net_steps.hpp"
#include "wire/tls_trust.hpp"
#include "wire/use_tuple.hpp"

namespace zarured::wire {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;


[[noreturn]] void fail(HttpsError::Stage stage, std::string_view step, const beast::error_code& ec) {
  throw HttpsError(stage, std::string(step) + ": " + ec.message());
}

// A limit that the server went past, in words that name the limit; nothing for other errors.
std::optional<std::string> limit_words(const beast::error_code& ec, const HttpsLimits& limits,
                                       std::chrono::steady_clock::duration timeout) {
  if (ec == beast::error::timeout || ec == asio::error::timed_out) {
    return "no answer within " + duration_text(timeout);
  }
  if (ec == http::error::body_limit) {
    return "the body is larger than the limit of " + size_text(limits.body_limit);
  }
  if (ec == http::error::header_limit) {
    return "the response head is larger than the limit of " + size_text(max_https_head_bytes);
  }
  if (ec == http::error::buffer_overflow) {
    return "a chunk header or trailer is longer than the limit of " + size_text(max_https_framing_bytes);
  }
  return std::nullopt;
}

[[noreturn]] void fail_request(const HttpsLimits& limits, std::string_view step, const beast::error_code& ec) {
  if (auto words = limit_words(ec, limits, limits.request_timeout)) {
    throw HttpsError(HttpsError::Stage::Request, std::string(step) + ": " + *words);
  }
  fail(HttpsError::Stage::Request, step, ec);
}

[[noreturn]] void fail_body(const HttpsLimits& limits, const beast::error_code& ec,
                            std::chrono::steady_clock::duration timeout) {
  if (auto words = limit_words(ec, limits, timeout)) {
    throw HttpsError(HttpsError::Stage::Body, "read response body: " + *words);
  }
  fail(HttpsError::Stage::Body, "read response body", ec);
}

[[noreturn]] void fail_handshake(SSL* ssl, const beast::error_code& ec) {
  std::string what = "handshake: " + ec.message();
  // The TLS error alone reads "certificate verify failed"; say which check refused the peer.
  if (const long verdict = SSL_get_verify_result(ssl); verdict != X509_V_OK) {
    what += std::string(" (") + X509_verify_cert_error_string(verdict) + ")";
  }
  throw HttpsError(HttpsError::Stage::Request, what);
}

using Stream = beast::ssl_stream<beast::tcp_stream>;

// The certificate must name the host: an IP literal through its address entries, a name through
// its DNS entries. SNI carries names only.
void name_the_host(SSL* native, const std::string& host) {
  boost::system::error_code not_an_address;
  asio::ip::make_address(host, not_an_address);
  if (!not_an_address) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str());
    return;
  }
  // SSL_set_tlsext_host_name without its C cast.
  const long sni = SSL_ctrl(native, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                            const_cast<char*>(host.c_str()));
  if (sni != 1 || SSL_set1_host(native, host.c_str()) != 1) {
    throw HttpsError(HttpsError::Stage::Request, "cannot use the host name " + host + " for TLS");
  }
}

// The TLS handshake, then the system's verdict on the peer.
asio::awaitable<void> handshake(Stream& stream, const std::string& host, const HttpsLimits& limits,
                                net::Deadline deadline) {
  beast::get_lowest_layer(stream).expires_at(deadline);
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (ec == beast::error::timeout) {
    fail_request(limits, "handshake", ec);
  }
  if (ec) {
    fail_handshake(stream.native_handle(), ec);
  }
  check_peer_trust(stream.native_handle(), host);
}

// The GET; Host is the only header, and the empty body adds none.
asio::awaitable<void> send_get(Stream& stream, const std::string& target, const std::string& host_header,
                               const HttpsLimits& limits, net::Deadline deadline) {
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host_header);
  beast::get_lowest_layer(stream).expires_at(deadline);
  auto [ec, written] = co_await http::async_write(stream, request, use_tuple);
  if (ec) {
    fail_request(limits, "write", ec);
  }
  (void)written;
}

// The head by the request's deadline, then the whole body within its own time and size limits.
asio::awaitable<HttpsResponse> receive(Stream& stream, const HttpsLimits& limits, net::Deadline deadline) {
  beast::flat_buffer buffer(max_https_framing_bytes);
  http::response_parser<http::string_body> parser;
  parser.header_limit(max_https_head_bytes);
  parser.body_limit(limits.body_limit);
  beast::get_lowest_layer(stream).expires_at(deadline);
  auto [head_ec, head_bytes] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
  // A length announced beyond the limit fails here, before anything of the body is kept.
  if (head_ec == http::error::body_limit) {
    fail_body(limits, head_ec, limits.body_timeout);
  }
  if (head_ec) {
    fail_request(limits, "read response head", head_ec);
  }
  (void)head_bytes;
  beast::get_lowest_layer(stream).expires_after(limits.body_timeout);
  auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
  if (body_ec) {
    fail_body(limits, body_ec, limits.body_timeout);
  }
  (void)body_bytes;
  auto response = parser.release();
  co_return HttpsResponse{response.result_int(), std::move(response.body())};
}

}  // namespace

// g++ 12 takes Asio's coroutine frame allocator (aligned_alloc, then its own delete) for a
// mismatched pair once this function's frame is inlined; the pair is Asio's and matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<HttpsResponse> https_get(std::string host, std::string host_header, std::string target,
                                         HttpsLimits limits) {
  // Every step up to the response head shares one deadline, name resolution included.
  const auto deadline = std::chrono::steady_clock::now() + limits.request_timeout;
  ssl::context tls(ssl::context::tls_client);
  use_system_trust(tls);
  Stream stream(co_await asio::this_coro::executor, tls);
  name_the_host(stream.native_handle(), host);

  // Look up the name.
  auto [resolve_ec, endpoints] = co_await net::resolve_by(host, "443", deadline);
  if (resolve_ec) {
    fail_request(limits, "resolve " + host, resolve_ec);
  }

  // Connect to one of its addresses.
  if (const auto connect_ec = co_await net::connect_by(beast::get_lowest_layer(stream), std::move(endpoints), deadline)) {
    fail_request(limits, "connect", connect_ec);
  }

  // The TLS handshake, and the system's verdict on the peer.
  co_await handshake(stream, host, limits, deadline);

  // Send the request.
  co_await send_get(stream, target, host_header, limits, deadline);

  // Read the answer. No TLS close_notify exchange after it: that could wait forever on a
  // silent peer; the socket closes with the stream.
  co_return co_await receive(stream, limits, deadline);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zarured::wire
