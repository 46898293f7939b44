#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zarured::wire {

// application/x-www-form-urlencoded as browsers write it: ASCII letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%XX".
[[nodiscard]] std::string form_urlencode(std::string_view text);

// key=value pairs, each side form-urlencoded, joined by "&" in the given order.
[[nodiscard]] std::string form_query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// `text` as one path segment: the unreserved characters of RFC 3986 (letters,
// digits, "-._~") stay, every other byte becomes "%XX", "/" included.
[[nodiscard]] std::string path_segment(std::string_view text);

}  // namespace zarured::wire
