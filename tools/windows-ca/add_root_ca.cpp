// add-root-ca.exe CA.pem: makes Windows trust a test CA, for tests under Wine.
//
// Adds the PEM certificate to the local machine's ROOT store, which takes it
// without a prompt (unlike the current user's). Meant for a Wine prefix of the
// tests' own; on Windows it needs an administrator and changes what the whole
// machine trusts. Test CAs added earlier stay: Wine keeps no deletion from this
// store, and each is a throwaway CA whose key the test server has discarded.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "add-root-ca: %s (error 0x%08lx)\n", what, static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: add-root-ca CA.pem\n");
    return 2;
  }
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  if (!in) {
    return fail("cannot open the file");
  }
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return fail("no PEM certificate in the file");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr)) {
    return fail("no PEM certificate in the file");
  }

  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (root == nullptr) {
    return fail("cannot open the local machine's ROOT store");
  }
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const int status = added ? 0 : fail("cannot add the certificate to the ROOT store");
  CertCloseStore(root, 0);
  return status;
}
