#pragma once

// Reading records out of JSON documents without throwing: each reader returns an empty Problem
// on success, else what is wrong, with the path to it ("element 2: member Ports: element 0:
// member PrivatePort: expected an integer"). A record's own reader, found by argument-dependent
// lookup, sits beside the record (docker_records_json.hpp); the readers here are the scalars,
// lists and maps that records are made of, and the member steps.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "wire/decoded.hpp"

namespace zarured::wire::json_read {

namespace json = boost::json;

// Empty on success, else what is wrong.
using Problem = std::string;

[[nodiscard]] Problem read(const json::value& v, std::string& out);
// A view of the text inside `v`: valid as long as `v` is.
[[nodiscard]] Problem read(const json::value& v, std::string_view& out);
[[nodiscard]] Problem read(const json::value& v, std::int64_t& out);
[[nodiscard]] Problem read(const json::value& v, bool& out);
// A null list of texts reads as empty.
[[nodiscard]] Problem read(const json::value& v, std::vector<std::string>& out);
// The same, as views of the texts inside `v`.
[[nodiscard]] Problem read(const json::value& v, std::vector<std::string_view>& out);
// A null map of texts reads as empty; views of the keys and texts inside `v`, in its order.
[[nodiscard]] Problem read(const json::value& v, std::vector<std::pair<std::string_view, std::string_view>>& out);
// The same, as copies.
[[nodiscard]] Problem read(const json::value& v, std::vector<std::pair<std::string, std::string>>& out);
// The keys of a map, in its order; a null map reads as empty.
[[nodiscard]] Problem read_keys(const json::value& v, std::vector<std::string>& out);

// A list of records, each read by its own reader. Null is no list here: a record whose null list
// reads as empty says so in a reader of its own for that list.
template <class T>
[[nodiscard]] Problem read_list(const json::value& v, std::vector<T>& out) {
  out.clear();
  const auto* array = v.if_array();
  if (array == nullptr) {
    return "expected a list";
  }
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    if (Problem p = read((*array)[i], out.emplace_back()); !p.empty()) {
      return "element " + std::to_string(i) + ": " + p;
    }
  }
  return {};
}

template <class T>
[[nodiscard]] Problem read(const json::value& v, std::vector<T>& out) {
  return read_list(v, out);
}

// A null optional member reads as absent.
template <class T>
[[nodiscard]] Problem read(const json::value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (Problem p = read(v, value); !p.empty()) {
    return p;
  }
  out = std::move(value);
  return {};
}

// A member that must be there.
template <class T>
[[nodiscard]] Problem required(const json::object& object, std::string_view name, T& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    return "missing member " + std::string(name);
  }
  if (Problem p = read(it->value(), out); !p.empty()) {
    return "member " + std::string(name) + ": " + p;
  }
  return {};
}

// A member that may be left out.
template <class T>
[[nodiscard]] Problem optional(const json::object& object, std::string_view name, std::optional<T>& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    out.reset();
    return {};
  }
  if (Problem p = read(it->value(), out); !p.empty()) {
    return "member " + std::string(name) + ": " + p;
  }
  return {};
}

// The first problem of a sequence of member reads.
[[nodiscard]] Problem first_of(std::initializer_list<Problem> problems);

// A whole document read as T, its values allocated from `storage` (the default resource when
// none).
template <class T>
[[nodiscard]] Decoded<T> decode(std::string_view text, json::storage_ptr storage = {}) {
  boost::system::error_code ec;
  const json::value value = json::parse(text, ec, std::move(storage));
  if (ec) {
    return DecodeFailure{"invalid JSON: " + ec.message()};
  }
  T out{};
  if (Problem p = read(value, out); !p.empty()) {
    return DecodeFailure{std::move(p)};
  }
  return out;
}

}  // namespace zarured::wire::json_read
