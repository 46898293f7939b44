/*
 * Judges a parsed request head and returns either nothing, when it may pass, or a ready-made
 * answer with status, reason and text. check_request tests in a fixed order: target, version,
 * Host, browser fields, WebSocket upgrade, then body framing through check_framing. It stops at
 * the first failed test, so a request with several faults gets the answer for the earliest one.
 * Field names are matched by same_letters, which ignores ASCII case, and refusal is the one place
 * where a reason becomes a status and a message. Nothing is kept between calls.
 */
#include "guard/request_check.hpp"

#include <algorithm>
#include <string>

#include "guard/limits.hpp"
#include "wire/limit_text.hpp"

namespace zarured::guard {

namespace {

constexpr std::string_view blanks = " \t";

// Gives a view into the same characters, not a copy. For "  chunked\t" the first kept index is 2
// and the last is 8, so the length is 8 - 2 + 1 = 7.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(blanks);
  // Text that is empty or only blanks has no first character to keep; without this return, npos
  // would reach substr, which throws.
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool starts_with_letters(std::string_view text, std::string_view prefix) {
  // The size test comes first so that the cut prefix has its full length; a shorter text simply
  // does not match.
  return text.size() >= prefix.size() && same_letters(text.substr(0, prefix.size()), prefix);
}

// The values of every field named `name`.
std::vector<std::string_view> values_of(const RequestHead& head, std::string_view name) {
  // The views point into the strings of `head`, so they hold only while it lives unchanged. Order
  // and repeats are kept, which lets callers count duplicates by size().
  std::vector<std::string_view> values;
  for (const auto& field : head.fields) {
    if (same_letters(field.name, name)) {
      values.emplace_back(field.value);
    }
  }
  return values;
}

bool has_field(const RequestHead& head, std::string_view name) {
  return std::any_of(head.fields.begin(), head.fields.end(),
                     [&](const HeaderField& field) { return same_letters(field.name, name); });
}

// Whether a comma-separated list of protocols ("websocket", "tcp", "websocket/13") names `protocol`.
bool lists_protocol(std::string_view list, std::string_view protocol) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    // With no comma, substr(0, npos) takes the whole rest. For "h2c, websocket/13" the first item
    // is "h2c"; the second is trimmed to "websocket/13", and the cut at the slash leaves
    // "websocket".
    std::string_view item = trimmed(list.substr(0, comma));
    item = item.substr(0, item.find('/'));
    if (same_letters(item, protocol)) {
      return true;
    }
    // After the last item the list becomes empty, which ends the loop. An empty item, as in ",
    // websocket", matches no protocol name and is stepped over.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return false;
}

// A Content-Length as HTTP defines it: decimal digits only, and few enough for 64 bits.
bool is_decimal_length(std::string_view value) {
  // all_of is true for an empty range, hence the separate empty test. Eighteen digits reach at
  // most 999999999999999999, which also fits a signed 64-bit number. Leading zeros count towards
  // the 18; "+5" and "5, 5" fail on their first non-digit.
  return !value.empty() && value.size() <= 18 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Refusal> check_framing(const RequestHead& head, std::uint16_t port) {
  const auto lengths = values_of(head, "Content-Length");
  const auto encodings = values_of(head, "Transfer-Encoding");
  // Tested before either field is looked at alone, so the pair gets this reason even when one of
  // the two is also malformed.
  if (!lengths.empty() && !encodings.empty()) {
    return refusal(Reason::length_and_chunked, port);
  }
  // dockerd's server ignores Transfer-Encoding on HTTP/1.0 where this guard would read chunks.
  if (!encodings.empty() &&
      (head.version != 11 || encodings.size() > 1 || !same_letters(trimmed(encodings.front()), "chunked"))) {
    return refusal(Reason::transfer_encoding, port);
  }
  // Repeats are refused even when their values are equal, because only the count is looked at.
  if (lengths.size() > 1) {
    return refusal(Reason::many_content_lengths, port);
  }
  // At most one length is left here. A request with neither field passes, as one without a body
  // does.
  if (lengths.size() == 1 && !is_decimal_length(trimmed(lengths.front()))) {
    return refusal(Reason::bad_content_length, port);
  }
  if (head.folded) {
    return refusal(Reason::folded, port);
  }
  return std::nullopt;
}

}  // namespace

bool same_letters(std::string_view name, std::string_view expected) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size comparison must stay first: this form of std::equal reads as many characters of
  // `expected` as `name` has. Bytes outside A to Z are compared unchanged, whatever the locale.
  return name.size() == expected.size() &&
         std::equal(name.begin(), name.end(), expected.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

Refusal refusal(Reason reason, std::uint16_t port) {
  const std::string addresses = "127.0.0.1:" + std::to_string(port) + " or localhost:" + std::to_string(port);
  const std::string local_only = "this engine serves programs on this computer, not web pages";
  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // new Reason without an answer. A value outside the enumeration falls through to the 500 below.
  switch (reason) {
    case Reason::target_form:
      return {400, reason, "the request target must be a path starting with /"};
    case Reason::version:
      return {400, reason, "the request line must be METHOD /path HTTP/1.1 (or HTTP/1.0)"};
    case Reason::malformed:
      return {400, reason, "the request head is not valid HTTP/1.1"};
    case Reason::head_too_large:
      return {400, reason, "the request head is larger than " + wire::size_text(max_head_bytes)};
    case Reason::slow_head:
      return {408, reason, "the request head did not arrive in time"};
    case Reason::no_host:
      return {403, reason, "the request names no Host; the engine answers requests for " + addresses + " only"};
    case Reason::many_hosts:
      return {403, reason, "the request names more than one Host; the engine answers requests for " + addresses +
                               " only"};
    case Reason::foreign_host:
      return {403, reason, "the request is addressed to another host; the engine answers requests for " +
                               addresses + " only (" + local_only + ")"};
    case Reason::origin:
      return {403, reason, "the request comes from a web page (it has an Origin); " + local_only};
    case Reason::fetch_metadata:
      return {403, reason, "the request comes from a web browser (it has Sec-Fetch- fields); " + local_only};
    case Reason::websocket:
      return {403, reason, "WebSocket connections are refused; " + local_only};
    case Reason::length_and_chunked:
      return {400, reason, "the request has both Content-Length and Transfer-Encoding"};
    case Reason::transfer_encoding:
      return {400, reason, "the request's Transfer-Encoding must be a single \"chunked\", on HTTP/1.1"};
    case Reason::bad_content_length:
      return {400, reason, "the request's Content-Length is not a decimal number"};
    case Reason::many_content_lengths:
      return {400, reason, "the request has more than one Content-Length"};
    case Reason::folded:
      return {400, reason, "the request has a header line folded onto the next line"};
    case Reason::bad_chunk:
      return {400, reason, "the request body's chunked framing is not valid"};
    case Reason::too_many_connections:
      return {503, reason, "too many connections to the engine are open; try again later"};
    case Reason::engine_starting:
      return {503, reason, "the engine is starting"};
    case Reason::engine_unreachable:
      return {502, reason, "the engine does not take connections"};
    case Reason::bad_answer:
      return {502, reason, "the engine ended the exchange without a valid answer"};
  }
  return {500, reason, "unknown refusal"};
}

std::optional<Refusal> check_request(const RequestHead& head, std::uint16_t port) {
  if (head.target.empty() || head.target.front() != '/') {
    return refusal(Reason::target_form, port);
  }
  if (head.version != 10 && head.version != 11) {
    return refusal(Reason::version, port);
  }

  // Host fields are counted before the value is read, so front() below has exactly one element to
  // return.
  const auto hosts = values_of(head, "Host");
  if (hosts.empty()) {
    return refusal(Reason::no_host, port);
  }
  if (hosts.size() > 1) {
    return refusal(Reason::many_hosts, port);
  }
  const std::string port_text = ":" + std::to_string(port);
  // The port must be written out and match: on port 2375 "LOCALHOST:2375" passes, while
  // "localhost" alone is foreign. A value of blanks only is trimmed to empty and is treated as an
  // empty Host.
  const std::string_view host = trimmed(hosts.front());
  // The docker client sends BuildKit's session upgrades with an empty Host; a browser
  // always names the host it was sent to, so an empty one opens no door for rebinding.
  if (!host.empty() && !same_letters(host, "127.0.0.1" + port_text) &&
      !same_letters(host, "localhost" + port_text)) {
    return refusal(Reason::foreign_host, port);
  }

  // The field's presence decides; its value is not read, so "Origin: null" is refused too.
  if (has_field(head, "Origin")) {
    return refusal(Reason::origin, port);
  }
  // Matching the prefix covers Sec-Fetch-Site, Sec-Fetch-Mode and others of the family without a
  // list of them.
  const bool fetch_metadata = std::any_of(head.fields.begin(), head.fields.end(), [](const HeaderField& field) {
    return starts_with_letters(field.name, "Sec-Fetch-");
  });
  if (fetch_metadata) {
    return refusal(Reason::fetch_metadata, port);
  }
  // Each Upgrade field is searched, since the protocol may stand in a later field or later in a
  // list. Other protocols, such as "h2c", are not refused by this loop.
  for (const auto upgrade : values_of(head, "Upgrade")) {
    if (lists_protocol(upgrade, "websocket")) {
      return refusal(Reason::websocket, port);
    }
  }

  // Framing comes last, so a request with an Origin and two Content-Length fields is answered with
  // 403 for the Origin, not 400.
  return check_framing(head, port);
}

}  // namespace zarured::guard
