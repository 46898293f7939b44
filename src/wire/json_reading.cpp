/*
 * Turns parsed JSON values into strings, integers, flags, lists and maps of texts, picking the
 * conversion by the type of `out`. Lists and maps of texts pass each item to a string reader and
 * put the item's place in front of what it reports, so a message grows outward from the wrong
 * value. The map reader that copies works through the one that yields views.
 */
#include "wire/json_reading.hpp"

#include <limits>

namespace zarured::wire::json_read {

namespace {

// A list of texts, where null reads as an empty list.
template <class Text>
Problem read_texts(const json::value& v, std::vector<Text>& out) {
  // read_list refuses null with "expected a list", so null has to be caught first.
  if (v.is_null()) {
    out.clear();
    return {};
  }
  return read_list(v, out);
}

}  // namespace

Problem read(const json::value& v, std::string& out) {
  if (const auto* s = v.if_string()) {
    out.assign(s->data(), s->size());
    return {};
  }
  return "expected a string";
}

Problem read(const json::value& v, std::string_view& out) {
  if (const auto* s = v.if_string()) {
    out = std::string_view(s->data(), s->size());
    return {};
  }
  return "expected a string";
}

Problem read(const json::value& v, std::int64_t& out) {
  if (const auto* i = v.if_int64()) {
    out = *i;
    return {};
  }
  // Reached when the number is held unsigned: 9223372036854775807 still fits, 9223372036854775808
  // is out of range. A double such as 1.0 matches neither kind and is refused.
  if (const auto* u = v.if_uint64()) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(*u);
      return {};
    }
    return "integer out of range";
  }
  return "expected an integer";
}

Problem read(const json::value& v, bool& out) {
  if (const auto* b = v.if_bool()) {
    out = *b;
    return {};
  }
  return "expected true or false";
}

Problem read(const json::value& v, std::vector<std::string>& out) { return read_texts(v, out); }
Problem read(const json::value& v, std::vector<std::string_view>& out) { return read_texts(v, out); }

Problem read(const json::value& v, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  if (v.is_null()) {
    return {};
  }
  const auto* object = v.if_object();
  if (object == nullptr) {
    return "expected an object";
  }
  out.reserve(object->size());
  for (const auto& member : *object) {
    std::string_view text;
    // Only the map itself may be null: {"a":null} fails with "member a: expected a string", and
    // `out` keeps the members read before it.
    if (Problem p = read(member.value(), text); !p.empty()) {
      return "member " + std::string(member.key()) + ": " + p;
    }
    out.emplace_back(std::string_view(member.key().data(), member.key().size()), text);
  }
  return {};
}

Problem read(const json::value& v, std::vector<std::pair<std::string, std::string>>& out) {
  std::vector<std::pair<std::string_view, std::string_view>> views;
  // Copying waits until the whole map has been read, so a failure leaves `out` empty, not half
  // filled.
  if (Problem p = read(v, views); !p.empty()) {
    out.clear();
    return p;
  }
  out.assign(views.begin(), views.end());
  return {};
}

Problem read_keys(const json::value& v, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) {
    return {};
  }
  const auto* object = v.if_object();
  if (object == nullptr) {
    return "expected an object";
  }
  out.reserve(object->size());
  // The values are not looked at: {"a":null,"b":{}} gives a and b.
  for (const auto& member : *object) {
    out.emplace_back(member.key());
  }
  return {};
}

// Reads written as calls inside the braces have all run, left to right, before this is entered: a
// failed one does not stop the later ones.
Problem first_of(std::initializer_list<Problem> problems) {
  for (const Problem& p : problems) {
    if (!p.empty()) {
      return p;
    }
  }
  return {};
}

}  // namespace zarured::wire::json_read
