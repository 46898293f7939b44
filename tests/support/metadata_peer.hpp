#pragma once

// The local HTTPS server of the `tls_peer` fixture (tools/peers/tls-peer): tests
// choose its answer per request target and read back the raw requests.
// Each test uses request targets of its own, so tests may run at once.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zarured::test {

inline std::filesystem::path tls_peer_dir() { return ZARURED_TLS_PEER_DIR; }

inline std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4U];
    out += digits[c & 0xFU];
  }
  return out;
}

// A whole HTTP/1.1 response with Content-Length.
inline std::string http_response(std::string_view status_line, std::string_view content_type, std::string_view body,
                                 std::string_view extra_headers = {}) {
  return "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra_headers) +
         "Connection: close\r\n\r\n" + std::string(body);
}

// From now on the server answers GET `target` with these raw bytes; earlier requests for it are forgotten.
inline void serve(std::string_view target, std::string_view raw_response) {
  const auto key = hex(target);
  std::filesystem::remove_all(tls_peer_dir() / "requests" / key);
  const auto path = tls_peer_dir() / "responses" / (key + ".http");
  const auto temporary = tls_peer_dir() / "responses" / ("." + key + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << raw_response;
  }
  std::filesystem::rename(temporary, path);
}

// The raw request heads received for `target`, oldest first.
inline std::vector<std::string> requests_for(std::string_view target) {
  const auto folder = tls_peer_dir() / "requests" / hex(target);
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

inline constexpr std::string_view well_known = "/.well-known/oauth-authorization-server";

// A metadata document whose members all end in `tag`.
inline std::string metadata_document(std::string_view tag) {
  const std::string t(tag);
  return R"({"issuer":"https://localhost/)" + t + R"(","authorization_endpoint":"https://localhost/authorize/)" + t +
         R"(","token_endpoint":"https://localhost/token/)" + t + R"(","scopes_supported":["openid","tunnel"]})";
}

}  // namespace zarured::test
