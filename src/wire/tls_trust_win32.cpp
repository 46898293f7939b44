/*
 * Leaves the judgement of a server's certificates to Windows' CryptoAPI and turns each refusal
 * into an HttpsError with readable words. check_peer_trust() copies the certificates from OpenSSL
 * into an in-memory store through add_to(), has Windows build a chain from them, runs the SSL
 * policy over that chain and then reads both results. Every refusal goes through refuse(), which
 * throws, so a normal return means that neither result reported an error. A handshake on a context
 * from use_system_trust() succeeds whatever the chain, so the check has to come before the request
 * goes out.
 */
#ifdef _WIN32

#include "wire/tls_trust.hpp"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// For dwUrlRetrievalTimeout in CERT_CHAIN_PARA.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <wincrypt.h>

#include "platform/wide_text.hpp"
#include "wire/https_get.hpp"

namespace zarured::wire {

namespace {

// Building the chain, Windows may fetch a missing intermediate certificate, or a
// root it has not stored yet, from the address the certificates give: each such
// fetch is limited to this.
constexpr DWORD url_retrieval_timeout_ms = 15'000;

// Being [[noreturn]], it lets callers use a handle right after their check of it; the throw
// unwinds through the owning pointers below, which release what was opened so far.
[[noreturn]] void refuse(const std::string& what) {
  throw HttpsError(HttpsError::Stage::Request, "certificate: " + what);
}

// Eight digits with leading zeros: 0x21 gives "0x00000021", ten characters and the terminator,
// which fit in the buffer.
std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

// In chain_faults the code is one bit of a mask, in policy_faults a whole error value; the two
// lookups below compare accordingly.
struct Words {
  DWORD code;
  std::string_view words;
};

// The faults of a chain's TrustStatus.dwErrorStatus that a server's chain may show.
constexpr Words chain_faults[] = {
    {CERT_TRUST_IS_NOT_TIME_VALID, "a certificate has expired or is not yet valid"},
    {CERT_TRUST_IS_REVOKED, "a certificate is revoked"},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature does not verify"},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "not valid for server authentication"},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, "the root is not trusted"},
    {CERT_TRUST_IS_CYCLIC, "the chain is cyclic"},
    {CERT_TRUST_INVALID_EXTENSION, "an extension is not valid"},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "basic constraints are not met"},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS, "name constraints are not met"},
    {CERT_TRUST_IS_PARTIAL_CHAIN, "partial chain: it leads to no trusted root"},
    {CERT_TRUST_IS_EXPLICIT_DISTRUST, "a certificate is explicitly distrusted"},
};

// The errors of the SSL policy.
constexpr Words policy_faults[] = {
    {static_cast<DWORD>(CERT_E_CN_NO_MATCH), "CERT_E_CN_NO_MATCH, the certificate does not name the host"},
    {static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), "CERT_E_UNTRUSTEDROOT, the root is not trusted"},
    {static_cast<DWORD>(CERT_E_CHAINING), "CERT_E_CHAINING, no chain to a trusted root"},
    {static_cast<DWORD>(CERT_E_EXPIRED), "CERT_E_EXPIRED, a certificate has expired or is not yet valid"},
    {static_cast<DWORD>(CERT_E_WRONG_USAGE), "CERT_E_WRONG_USAGE, not valid for server authentication"},
    {static_cast<DWORD>(TRUST_E_CERT_SIGNATURE), "TRUST_E_CERT_SIGNATURE, a signature does not verify"},
    {static_cast<DWORD>(CRYPT_E_REVOKED), "CRYPT_E_REVOKED, a certificate is revoked"},
};

// Several bits may be set at once, and each one listed adds its words. Status 0x21 (time 0x1,
// untrusted root 0x20) gives "a certificate has expired or is not yet valid; the root is not
// trusted (chain status 0x00000021)". Bits outside the table show only in the number.
std::string chain_fault(DWORD status) {
  std::string text;
  for (const auto& fault : chain_faults) {
    if ((status & fault.code) != 0) {
      text += text.empty() ? "" : "; ";
      text += fault.words;
    }
  }
  return (text.empty() ? std::string("not trusted") : text) + " (chain status " + hex(status) + ")";
}

// The policy reports a single error, so this compares for equality; testing bits would match
// unrelated codes that share some.
std::string policy_fault(DWORD error) {
  for (const auto& fault : policy_faults) {
    if (fault.code == error) {
      return std::string(fault.words) + " (" + hex(error) + ")";
    }
  }
  return "policy error " + hex(error);
}

// Flag 0 lets a store be closed while contexts taken from it are still held: its memory stays
// until the last of them is freed.
struct CloseStore {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct FreeCertificate {
  void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
struct FreeChain {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Store = std::unique_ptr<void, CloseStore>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, FreeCertificate>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

// Adds `certificate` to `store` in DER; returns Windows' copy of it.
Certificate add_to(const Store& store, X509* certificate) {
  // A null pointer makes i2d_X509 allocate the buffer itself, which then has to go back through
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate, &der);
  if (size <= 0) {
    refuse("cannot encode a certificate of the server");
  }
  PCCERT_CONTEXT added = nullptr;
  // ADD_ALWAYS accepts duplicates. A client finds the server's own certificate in the peer chain
  // again, so it is added twice.
  const BOOL ok = CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                                   CERT_STORE_ADD_ALWAYS, &added);
  // Read before OPENSSL_free, which could change the thread's last error; the buffer in turn is
  // freed before refuse() can throw past it.
  const DWORD error = GetLastError();
  OPENSSL_free(der);
  if (!ok) {
    refuse("Windows cannot read a certificate of the server (error " + hex(error) + ")");
  }
  return Certificate(added);
}

}  // namespace

void use_system_trust(boost::asio::ssl::context& tls) {
  // The handshake takes any chain; check_peer_trust() lets Windows judge it before the request.
  tls.set_verify_mode(boost::asio::ssl::verify_none);
}

void check_peer_trust(SSL* ssl, const std::string& host) {
  // A borrowed pointer: the connection keeps ownership, so it is not freed here.
  X509* const server = SSL_get0_peer_certificate(ssl);
  if (server == nullptr) {
    refuse("the server sent none");
  }
  // Every certificate the server sent, for Windows to build the chain from.
  Store sent(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!sent) {
    refuse("cannot open a certificate store (error " + hex(GetLastError()) + ")");
  }
  const Certificate leaf = add_to(sent, server);
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl); chain != nullptr) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      // Dropping the returned context at once frees only this reference; the certificate stays in
      // the store.
      static_cast<void>(add_to(sent, sk_X509_value(chain, i)));
    }
  }

  // Built for server authentication; no revocation check, as browsers on Windows by default.
  LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  // Windows tells by cbSize which version of a structure it was given; the same goes for the
  // structures below.
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
  para.dwUrlRetrievalTimeout = url_retrieval_timeout_ms;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  // Success means only that some chain was built, even an untrusted one; the verdict is in its
  // TrustStatus, read further down. The null time means now.
  if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, sent.get(), &para, 0, nullptr, &built)) {
    refuse("Windows cannot build the chain (error " + hex(GetLastError()) + ")");
  }
  const Chain chain(built);

  std::wstring server_name;
  try {
    server_name = platform::widen(host);
  } catch (const std::system_error& e) {
    // Rethrown as HttpsError, so that a host name that cannot be converted fails like any other
    // refusal.
    refuse(std::string("the host name is no text Windows can check: ") + e.what());
  }
  HTTPSPolicyCallbackData ssl_para{};
  ssl_para.cbStruct = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  // Points into server_name, which therefore has to stay unchanged until the policy call is over.
  ssl_para.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value says whether the policy could be checked at all; what it found is in
  // status.dwError.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    refuse("Windows cannot check the SSL policy (error " + hex(GetLastError()) + ")");
  }
  // Both verdicts count: Wine's policy passes a chain that leads to no trusted root.
  if (const DWORD chain_status = chain->TrustStatus.dwErrorStatus; chain_status != CERT_TRUST_NO_ERROR) {
    // Comes before the policy's error, so a certificate that is both expired and for another host
    // is reported with the chain's faults alone.
    refuse("not trusted by Windows: " + chain_fault(chain_status));
  }
  if (status.dwError != 0) {
    refuse("not trusted by Windows for " + host + ": " + policy_fault(status.dwError));
  }
}

}  // namespace zarured::wire

#endif  // _WIN32
