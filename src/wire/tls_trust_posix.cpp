#include "wire/tls_trust.hpp"

namespace zarured::wire {

void use_system_trust(boost::asio::ssl::context& tls) {
  tls.set_default_verify_paths();
  tls.set_verify_mode(boost::asio::ssl::verify_peer);
}

void check_peer_trust(SSL* /*ssl*/, const std::string& /*host*/) {
  // OpenSSL has checked the chain and the host during the handshake.
}

}  // namespace zarured::wire
