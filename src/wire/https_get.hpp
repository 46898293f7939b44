#pragma once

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

struct HttpsResponse {
  unsigned status = 0;
  std::string body;
};

// One HTTP/1.1 GET of `target` from port 443 of `host`, over a connection of
// its own that is closed afterwards. `host` is a name or an IP address
// without brackets; the certificate must chain to a trusted root of the
// system (or of SSL_CERT_FILE) and match `host`. The only header sent is
// Host, with `host_header` as its value. The whole body is read, whatever the
// status; redirects are not followed; nothing is limited in time or size.
// Throws HttpsError.
[[nodiscard]] boost::asio::awaitable<HttpsResponse> https_get(std::string host, std::string host_header,
                                                              std::string target);

}  // namespace zarured::wire
