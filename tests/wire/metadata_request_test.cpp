// The request derived from the text typed as base URL: where it goes, and which texts are refused.

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "wire/metadata_request.hpp"

namespace zarured::wire {
namespace {

TEST(MetadataRequest, GoesToPort443OfTheHostWithTheWellKnownPathFirst) {
  struct Case {
    std::string_view text;
    std::string_view url;
    std::string_view host;
    std::string_view host_header;
  };
  const Case cases[] = {
      // An authority alone, with or without port and user information.
      {"localhost", "https://localhost/.well-known/oauth-authorization-server", "localhost", "localhost"},
      {"localhost:8443", "https://localhost/.well-known/oauth-authorization-server", "localhost", "localhost"},
      {"user:secret@idp.example:8443", "https://idp.example/.well-known/oauth-authorization-server", "idp.example",
       "idp.example"},
      {"[::1]:8443", "https://[::1]/.well-known/oauth-authorization-server", "::1", "[::1]"},
      // Absolute URIs: no path and "/" alike; a longer path keeps its trailing "/".
      {"https://localhost", "https://localhost/.well-known/oauth-authorization-server", "localhost", "localhost"},
      {"https://localhost/", "https://localhost/.well-known/oauth-authorization-server", "localhost", "localhost"},
      {"https://localhost/reduviz", "https://localhost/.well-known/oauth-authorization-server/reduviz", "localhost",
       "localhost"},
      {"https://localhost/reduviz/", "https://localhost/.well-known/oauth-authorization-server/reduviz/", "localhost",
       "localhost"},
      {"https://localhost/a/b?c=d&e#frag", "https://localhost/.well-known/oauth-authorization-server/a/b", "localhost",
       "localhost"},
      // Whatever the scheme, HTTPS; no user information, no port.
      {"http://localhost/reduviz", "https://localhost/.well-known/oauth-authorization-server/reduviz", "localhost",
       "localhost"},
      {"ftp://user:secret@idp.example:21/x", "https://idp.example/.well-known/oauth-authorization-server/x",
       "idp.example", "idp.example"},
      {"https://[::1]:8443/x", "https://[::1]/.well-known/oauth-authorization-server/x", "::1", "[::1]"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1/.well-known/oauth-authorization-server", "127.0.0.1",
       "127.0.0.1"},
      // Escapes stay as typed.
      {"https://localhost/%7Euser/a%2Fb", "https://localhost/.well-known/oauth-authorization-server/%7Euser/a%2Fb",
       "localhost", "localhost"},
      // The authority ends at the first "/", "?" or "#": hosts that begin like an IPv4 address are names.
      {"https://127.0.0.1.example.com/x", "https://127.0.0.1.example.com/.well-known/oauth-authorization-server/x",
       "127.0.0.1.example.com", "127.0.0.1.example.com"},
      {"https://1.2.3.4a/x", "https://1.2.3.4a/.well-known/oauth-authorization-server/x", "1.2.3.4a", "1.2.3.4a"},
      {"https://user@1.2.3.4.5:8443/", "https://1.2.3.4.5/.well-known/oauth-authorization-server", "1.2.3.4.5",
       "1.2.3.4.5"},
      {"127.0.0.1.example.com:8443", "https://127.0.0.1.example.com/.well-known/oauth-authorization-server",
       "127.0.0.1.example.com", "127.0.0.1.example.com"},
      {"https://10.0.0.1?x=/y", "https://10.0.0.1/.well-known/oauth-authorization-server", "10.0.0.1", "10.0.0.1"},
      {"https://10.0.0.1#/y", "https://10.0.0.1/.well-known/oauth-authorization-server", "10.0.0.1", "10.0.0.1"},
      {"https://u:p@[2001:db8::7]:8443?q", "https://[2001:db8::7]/.well-known/oauth-authorization-server",
       "2001:db8::7", "[2001:db8::7]"},
      {"https://%6Cocalhost/x", "https://%6Cocalhost/.well-known/oauth-authorization-server/x", "localhost",
       "%6Cocalhost"},
      {"https://idp.example:/x", "https://idp.example/.well-known/oauth-authorization-server/x", "idp.example",
       "idp.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto derived = metadata_request_for(c.text);
    ASSERT_TRUE(std::holds_alternative<MetadataRequest>(derived)) << std::get<std::string>(derived);
    const auto& request = std::get<MetadataRequest>(derived);
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.host, c.host);
    EXPECT_EQ(request.host_header, c.host_header);
    // What is sent: the Host header and the target, together the document's URL.
    EXPECT_EQ("https://" + request.host_header + request.target, c.url);
  }
}

TEST(MetadataRequest, RefusesTextsThatNameNoHost) {
  struct Case {
    std::string_view text;
    std::string_view failure;  // the whole failure, or its beginning when it ends in ": "
  };
  const Case cases[] = {
      {"example.com/path", "failed to parse: "},  // a host and a path need a scheme
      {"", "failed to parse: "},
      {"a b", "failed to parse: "},
      {" https://localhost/reduviz", "failed to parse: "},
      {"https://local host/", "failed to parse: "},
      {"*", "failed to parse: "},
      {"localhost:http", "failed to parse: "},
      {"/only/path", "Missing host"},
      {"/", "Missing host"},
      {"https:///reduviz", "Missing host"},
      {"file:///etc/passwd", "Missing host"},
      {"https://user@/x", "Missing host"},
      // What follows the host in the authority must be a port.
      {"https://127.0.0.1:80:90/", "failed to parse: "},
      {"https://127.0.0.1.5:x/", "failed to parse: "},
      {"https://a@b@c/", "failed to parse: "},
      {"https://[::1/x", "failed to parse: "},
      {"https://[::1]x/", "failed to parse: "},
      {"https://[fe80::1%25eth0]/", "failed to parse: "},
      {"https://idp.example/a b", "failed to parse: "},
      {"https://idp%zz.example/", "failed to parse: "},
      // The scheme ends at the first "://", and must be one.
      {"ftp:/K/u@h?:=h0tp://ftp://u@h:10?x=y", "failed to parse: "},
      {"1https://idp.example/", "failed to parse: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto derived = metadata_request_for(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(derived)) << std::get<MetadataRequest>(derived).url;
    const auto& failure = std::get<std::string>(derived);
    if (c.failure.ends_with(": ")) {
      EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
      EXPECT_GT(failure.size(), c.failure.size()) << "the parser's description is missing";
    } else {
      EXPECT_EQ(failure, c.failure);
    }
  }
}

}  // namespace
}  // namespace zarured::wire
