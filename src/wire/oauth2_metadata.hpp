#pragma once

#include <string>

namespace zarured::wire {

// What the program reads from an authorization server's metadata document.
struct Oauth2Metadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;

  friend bool operator==(const Oauth2Metadata&, const Oauth2Metadata&) = default;
};

}  // namespace zarured::wire
