/*
 * Decides by parsing whether a URL may go to a web browser; text that does not parse is refused.
 */
#include "platform/open_url.hpp"

#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>

namespace zarured::platform {

bool is_browsable_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (parsed.has_error()) {
    return false;
  }
  const std::string_view scheme = parsed->scheme();
  const bool web = boost::urls::grammar::ci_is_equal(scheme, "http") ||
                   boost::urls::grammar::ci_is_equal(scheme, "https");
  return web && parsed->has_authority() && !parsed->encoded_host().empty();
}

}  // namespace zarured::platform
