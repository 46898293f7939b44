#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace zarured::wire {

// A failed HTTPS GET. what() is the HTTP client's description of the fault.
class HttpsError : public std::runtime_error {
 public:
  // Request: resolving, connecting, the TLS handshake, sending, or the response head.
  // Body: reading the response body to its end.
  enum class Stage { Request, Body };
  HttpsError(Stage stage, const std::string& what) : std::runtime_error(what), stage_(stage) {}
  [[nodiscard]] Stage stage() const noexcept { return stage_; }

 private:
  Stage stage_;
};

// How long the server may make the request wait and how much it may send.
// Past a limit the request fails.
struct HttpsLimits {
  // Resolving, connecting, the TLS handshake, sending and the response head: an
  // identity provider answers a small GET within seconds.
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(30);
  // The body, from the head to its end.
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(30);
  // The body: a metadata document is a few KiB.
  std::uint64_t body_limit = 1024ULL * 1024;
};

// A response head is a few hundred bytes.
inline constexpr std::uint32_t max_https_head_bytes = 16 * 1024;
// Framing bytes held until they end (a chunk header, a trailer): real ones are a few bytes long.
inline constexpr std::size_t max_https_framing_bytes = 64 * 1024;

struct HttpsResponse {
  unsigned status = 0;
  std::string body;
};

// One HTTP/1.1 GET of `target` from port 443 of `host`, over a connection of
// its own that is closed afterwards. `host` is a name or an IP address
// without brackets; the certificate must chain to a trusted root of the
// system (or of SSL_CERT_FILE) and match `host`. The only header sent is
// Host, with `host_header` as its value. The whole body is read, whatever the
// status; redirects are not followed. Every step is limited in time and the
// body in size (`limits`). Throws HttpsError.
[[nodiscard]] boost::asio::awaitable<HttpsResponse> https_get(std::string host, std::string host_header,
                                                              std::string target, HttpsLimits limits = {});

}  // namespace zarured::wire
