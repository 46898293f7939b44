#include "wire/https_get.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "wire/net_steps.hpp"
#include "wire/size_text.hpp"
#include "wire/tls_trust.hpp"

namespace zarured::wire {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string duration_text(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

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

}  // namespace

// g++ 12 takes Asio's coroutine frame allocator (aligned_alloc, then its own delete) for a
// mismatched pair once this function's frame is inlined; the pair is Asio's and matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<HttpsResponse> https_get(std::string host, std::string host_header, std::string target,
                                         HttpsLimits limits) {
  using Stage = HttpsError::Stage;
  const auto executor = co_await asio::this_coro::executor;
  // Every step up to the response head shares one deadline, name resolution included.
  const auto deadline = std::chrono::steady_clock::now() + limits.request_timeout;

  ssl::context tls(ssl::context::tls_client);
  use_system_trust(tls);
  beast::ssl_stream<beast::tcp_stream> stream(executor, tls);

  // The certificate must name the host: an IP literal through its address entries, a name through
  // its DNS entries. SNI carries names only.
  SSL* const native = stream.native_handle();
  boost::system::error_code not_an_address;
  asio::ip::make_address(host, not_an_address);
  if (!not_an_address) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str());
  } else {
    // SSL_set_tlsext_host_name without its C cast.
    const long sni = SSL_ctrl(native, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host.data());
    if (sni != 1 || SSL_set1_host(native, host.c_str()) != 1) {
      throw HttpsError(Stage::Request, "cannot use the host name " + host + " for TLS");
    }
  }

  auto [resolve_ec, endpoints] = co_await net::resolve_by(host, "443", deadline);
  if (resolve_ec) {
    fail_request(limits, "resolve " + host, resolve_ec);
  }
  auto& tcp_layer = beast::get_lowest_layer(stream);
  beast::error_code connect_ec = asio::error::host_not_found;
  for (const auto& entry : endpoints) {
    // Opened here, not inside the connect, so that it is kept from children before it connects.
    tcp_layer.socket().open(entry.endpoint().protocol(), connect_ec);
    if (connect_ec) {
      continue;
    }
    net::keep_from_children(tcp_layer.socket());
    tcp_layer.expires_at(deadline);
    std::tie(connect_ec) = co_await tcp_layer.async_connect(entry.endpoint(), use_tuple);
    if (!connect_ec || connect_ec == beast::error::timeout) {
      break;
    }
    beast::error_code ignored;
    tcp_layer.socket().close(ignored);
  }
  if (connect_ec) {
    fail_request(limits, "connect", connect_ec);
  }
  tcp_layer.expires_at(deadline);
  auto [handshake_ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (handshake_ec == beast::error::timeout) {
    fail_request(limits, "handshake", handshake_ec);
  }
  if (handshake_ec) {
    fail_handshake(native, handshake_ec);
  }
  check_peer_trust(native, host);

  // Host is the only header; the empty body adds none.
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host_header);
  tcp_layer.expires_at(deadline);
  auto [write_ec, written] = co_await http::async_write(stream, request, use_tuple);
  if (write_ec) {
    fail_request(limits, "write", write_ec);
  }
  (void)written;

  beast::flat_buffer buffer(max_https_framing_bytes);
  http::response_parser<http::string_body> parser;
  parser.header_limit(max_https_head_bytes);
  parser.body_limit(limits.body_limit);
  auto [head_ec, head_bytes] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
  // A length announced beyond the limit fails here, before anything of the body is kept.
  if (head_ec == http::error::body_limit) {
    fail_body(limits, head_ec, limits.body_timeout);
  }
  if (head_ec) {
    fail_request(limits, "read response head", head_ec);
  }
  (void)head_bytes;
  tcp_layer.expires_after(limits.body_timeout);
  auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
  if (body_ec) {
    fail_body(limits, body_ec, limits.body_timeout);
  }
  (void)body_bytes;

  // No TLS close_notify exchange: it could wait forever on a silent peer; the socket closes with the stream.
  auto response = parser.release();
  co_return HttpsResponse{response.result_int(), std::move(response.body())};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zarured::wire
