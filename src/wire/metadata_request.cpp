#include "wire/metadata_request.hpp"

#include <optional>
#include <utility>

#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

namespace zarured::wire {

namespace {

namespace urls = boost::urls;

constexpr std::string_view well_known = "/.well-known/oauth-authorization-server";

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// RFC 3986: unreserved, sub-delims, and `extra`; "%" only as the start of an escape.
bool is_uri_text(std::string_view text, std::string_view extra) {
  constexpr std::string_view allowed = "-._~!$&'()*+,;=";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!is_alpha(c) && !is_digit(c) && allowed.find(c) == std::string_view::npos &&
               extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) {
    return false;
  }
  for (const char c : text) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// The host of an authority, as typed and resolved; or why there is none.
struct Host {
  std::string typed;     // an IPv6 literal with its brackets
  std::string resolved;  // no brackets, escapes resolved
};

// Reads an authority (RFC 3986: [userinfo "@"] host [":" port]) by hand: Boost.URL 1.81
// reads "127.0.0.1.example.com" as the IPv4 address 127.0.0.1 followed by leftovers.
// An empty host yields an empty Host; a malformed authority yields the fault.
std::variant<Host, std::string> host_of(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!is_uri_text(authority.substr(0, at), ":")) {
      return std::string("invalid user information");
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::string("unclosed IPv6 literal");
    }
    host = authority.substr(0, close + 1);
    if (urls::parse_ipv6_address(host.substr(1, host.size() - 2)).has_error()) {
      return std::string("invalid IPv6 literal");
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return std::string("junk after the IPv6 literal");
    }
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    if (!is_uri_text(host, "")) {
      return std::string("invalid host");
    }
  }
  for (const char c : port) {
    if (!is_digit(c)) {
      return std::string("invalid port");
    }
  }
  if (host.empty()) {
    return Host{};
  }
  if (host.front() == '[') {
    return Host{std::string(host), std::string(host.substr(1, host.size() - 2))};
  }
  return Host{std::string(host), urls::make_pct_string_view(host)->decode()};
}

// The host and the path as typed; or the failure's words.
struct BaseUrl {
  Host host;
  std::string encoded_path;
};

std::variant<BaseUrl, std::string> parse_base_url(std::string_view text) {
  // Boost.URL reads "localhost:8443" as an absolute URI with scheme "localhost":
  // pick the form first, then read the text as that form only.
  if (text.starts_with('/')) {
    if (auto path = urls::parse_origin_form(text); path.has_error()) {
      return "failed to parse: invalid path: " + path.error().message();
    }
    return std::string("Missing host");
  }
  if (const auto separator = text.find("://"); separator != std::string_view::npos) {
    const std::string_view scheme = text.substr(0, separator);
    if (!is_scheme(scheme)) {
      return std::string("failed to parse: invalid URI: invalid scheme");
    }
    const std::string_view after = text.substr(separator + 3);
    const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
    const std::string_view rest = after.substr(authority.size());
    // Everything but the authority is checked with a stand-in host that no parser can misread.
    const std::string stand_in = std::string(scheme) + "://h" + std::string(rest);
    auto uri = urls::parse_uri(stand_in);
    if (uri.has_error()) {
      return "failed to parse: invalid URI: " + uri.error().message();
    }
    auto host = host_of(authority);
    if (auto* fault = std::get_if<std::string>(&host)) {
      return "failed to parse: invalid URI: " + *fault;
    }
    if (std::get<Host>(host).typed.empty()) {
      return std::string("Missing host");
    }
    const std::string_view path = uri->encoded_path();
    return BaseUrl{std::get<Host>(std::move(host)), path.empty() ? std::string("/") : std::string(path)};
  }
  auto host = host_of(text);
  if (auto* fault = std::get_if<std::string>(&host)) {
    return "failed to parse: invalid authority: " + *fault;
  }
  const std::string& typed = std::get<Host>(host).typed;
  if (typed.empty()) {
    return std::string("failed to parse: invalid authority: empty host");
  }
  if (typed == "*") {
    return std::string("failed to parse: invalid authority: `*`");
  }
  return BaseUrl{std::get<Host>(std::move(host)), std::string()};
}

}  // namespace

std::variant<MetadataRequest, std::string> metadata_request_for(std::string_view text) {
  auto parsed = parse_base_url(text);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    return std::move(*failure);
  }
  auto& base = std::get<BaseUrl>(parsed);
  // RFC 8414 puts the well-known segment between the host and the issuer's path.
  std::string path(well_known);
  if (base.encoded_path != "/") {
    path += base.encoded_path;
  }
  // Scheme, host and path only: user information, port, query and fragment stay behind.
  if (auto target = urls::parse_origin_form(path); target.has_error()) {
    return "failed to build: " + target.error().message();
  }
  std::string url = "https://" + base.host.typed + path;
  return MetadataRequest{std::move(url), std::move(base.host.resolved), std::move(base.host.typed), std::move(path)};
}

}  // namespace zarured::wire
