/*
 * Escapes text for forms and path segments with one byte-wise encoder; the two sets of kept
 * characters differ only in "*" and "~", and only forms write a space as a plus.
 */
#include "wire/percent_encoding.hpp"

namespace zarured::wire {

namespace {

// Appends `text` with every byte that `keep` refuses written as "%XX"; a space
// becomes "+" when `space_as_plus`.
template <class Keep>
void percent_encode(std::string& out, std::string_view text, Keep keep, bool space_as_plus) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Unsigned, so that the shift below yields an index from 0 to 15 for bytes above 0x7F too:
    // 0xC3 gives 12 and 3, written %C3.
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (alnum || keep(c)) {
      out += c;
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4U];
      out += hex[byte & 0x0FU];
    }
  }
}

bool form_keeps(char c) { return c == '*' || c == '-' || c == '.' || c == '_'; }
bool segment_keeps(char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  percent_encode(out, text, form_keeps, true);
  return out;
}

std::string form_query(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A pair writes at least its "=", so this holds for every pair after the first, even when that
    // one is empty.
    if (!out.empty()) {
      out += '&';
    }
    percent_encode(out, key, form_keeps, true);
    out += '=';
    percent_encode(out, value, form_keeps, true);
  }
  return out;
}

std::string path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  percent_encode(out, text, segment_keeps, false);
  return out;
}

}  // namespace zarured::wire
