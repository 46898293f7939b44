#include "wire/https_get.hpp"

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

#include "wire/tls_trust.hpp"

namespace zarured::wire {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

[[noreturn]] void fail(HttpsError::Stage stage, std::string_view step, const beast::error_code& ec) {
  throw HttpsError(stage, std::string(step) + ": " + ec.message());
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

asio::awaitable<HttpsResponse> https_get(std::string host, std::string host_header, std::string target) {
  using Stage = HttpsError::Stage;
  const auto executor = co_await asio::this_coro::executor;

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

  tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(host, "443", use_tuple);
  if (resolve_ec) {
    fail(Stage::Request, "resolve " + host, resolve_ec);
  }
  auto [connect_ec, connected] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_tuple);
  if (connect_ec) {
    fail(Stage::Request, "connect", connect_ec);
  }
  (void)connected;
  auto [handshake_ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
  if (handshake_ec) {
    fail_handshake(native, handshake_ec);
  }
  check_peer_trust(native, host);

  // Host is the only header; the empty body adds none.
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host_header);
  auto [write_ec, written] = co_await http::async_write(stream, request, use_tuple);
  if (write_ec) {
    fail(Stage::Request, "write", write_ec);
  }
  (void)written;

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The whole document is kept in memory, however large.
  parser.body_limit(boost::none);
  auto [head_ec, head_bytes] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
  if (head_ec) {
    fail(Stage::Request, "read response head", head_ec);
  }
  (void)head_bytes;
  auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
  if (body_ec) {
    fail(Stage::Body, "read response body", body_ec);
  }
  (void)body_bytes;

  // No TLS close_notify exchange: it could wait forever on a silent peer; the socket closes with the stream.
  auto response = parser.release();
  co_return HttpsResponse{response.result_int(), std::move(response.body())};
}

}  // namespace zarured::wire
