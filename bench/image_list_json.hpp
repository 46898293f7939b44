#pragma once

// A list-images answer as a Docker daemon (API 1.40) sends it for N pulled images: every record has
// all ten members, one tag and one digest, "Labels": null, an empty "ParentId". bench/scripted_daemon.py
// writes the same text.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zarured::bench {

// 64 hexadecimal digits, different for every (index, salt).
inline std::string digest(std::uint64_t index, std::uint64_t salt) {
  std::string out;
  for (std::uint64_t part = 0; part < 4; ++part) {
    char hex[17];
    const std::uint64_t bits =
        (index * std::uint64_t{0x9E3779B97F4A7C15}) ^ ((salt * 4 + part) * std::uint64_t{0xBF58476D1CE4E5B9});
    std::snprintf(hex, sizeof hex, "%016" PRIx64, bits);
    out += hex;
  }
  return out;
}

inline std::string image_list_json(std::uint64_t count) {
  std::string body = "[";
  for (std::uint64_t i = 0; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "bench/image-%06" PRIu64, i);
    const std::string size = std::to_string(100'000'000 + i * 4096);
    if (i > 0) {
      body += ',';
    }
    body += R"({"Containers":-1,"Created":)" + std::to_string(1'700'000'000 + i) + R"(,"Id":"sha256:)" +
            digest(i, 1) + R"(","Labels":null,"ParentId":"","RepoDigests":[")" + name + "@sha256:" + digest(i, 2) +
            R"("],"RepoTags":[")" + name + R"(:latest"],"SharedSize":-1,"Size":)" + size +
            R"(,"VirtualSize":)" + size + "}";
  }
  body += "]\n";
  return body;
}

}  // namespace zarured::bench
