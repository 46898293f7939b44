#pragma once

#include <string>

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

namespace zarured::wire {

// Who decides whether a TLS server is trusted: the operating system's store of
// trusted roots. On POSIX that is OpenSSL's default certificate paths (or
// SSL_CERT_FILE), checked during the handshake. On Windows it is Windows itself:
// the handshake accepts any certificate chain, and check_peer_trust() asks
// Windows about it before a byte of the request is sent.

// Sets up `tls`, a client context, for one of these ways.
void use_system_trust(boost::asio::ssl::context& tls);

// Right after the handshake of `ssl` with `host` (a name, or an IP address
// without brackets). On Windows: builds the peer's chain with
// CertGetCertificateChain (the peer's certificates as the extra store, for
// server authentication) and accepts it only when the chain's trust status and
// the SSL policy for `host` (CertVerifyCertificateChainPolicy) both report no
// error; throws HttpsError (Stage::Request) naming the fault otherwise.
// Elsewhere the handshake has already checked everything: does nothing.
void check_peer_trust(SSL* ssl, const std::string& host);

}  // namespace zarured::wire
