#include "wire/image_reference.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace zarured::wire {

namespace {

// Docker Hub, as the docker command line names it, and its older name.
constexpr std::string_view hub = "docker.io";
constexpr std::string_view legacy_hub = "index.docker.io";
// Docker Hub's official images live under this first path part.
constexpr std::string_view official = "library";
// The longest repository name, registry host included.
constexpr std::size_t max_name_length = 255;
// The longest tag.
constexpr std::size_t max_tag_length = 128;

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_alnum(c) || c == '_'; }
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_hex(char c) { return is_lower_hex(c) || (c >= 'A' && c <= 'F'); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One part of a repository path: runs of lowercase letters and digits joined by ".", "_",
// "__" or one or more dashes.
bool is_path_part(std::string_view part) {
  std::size_t i = 0;
  for (;;) {
    const std::size_t run = i;
    while (i < part.size() && is_lower_alnum(part[i])) {
      ++i;
    }
    if (i == run) {
      return false;
    }
    if (i == part.size()) {
      return true;
    }
    const std::size_t separator = i;
    while (i < part.size() && (part[i] == '.' || part[i] == '_' || part[i] == '-')) {
      ++i;
    }
    const std::string_view joint = part.substr(separator, i - separator);
    const bool dashes = std::all_of(joint.begin(), joint.end(), [](char c) { return c == '-'; });
    if (joint != "." && joint != "_" && joint != "__" && !dashes) {
      return false;
    }
  }
}

// A host name's label: letters, digits and inner dashes.
bool is_host_label(std::string_view label) {
  return !label.empty() && is_alnum(label.front()) && is_alnum(label.back()) &&
         std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

// A registry host: labels joined by ".", then optionally ":" and decimal digits.
bool is_registry_host(std::string_view host) {
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    host = host.substr(0, colon);
  }
  for (;;) {
    const auto dot = host.find('.');
    if (!is_host_label(host.substr(0, dot))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    host = host.substr(dot + 1);
  }
}

std::vector<std::string_view> parts_of(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) {
      return parts;
    }
    name = name.substr(slash + 1);
  }
}

// Why a repository name (registry host included) is none; nothing when it is one. `host` is set
// to its registry host, empty when the whole name is a path.
std::optional<std::string> name_problem(std::string_view name, std::string_view& host) {
  const std::vector<std::string_view> parts = parts_of(name);
  if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); })) {
    return "the name has an empty part between slashes";
  }
  const bool hosted = parts.size() > 1 && is_registry_host(parts.front());
  host = hosted ? parts.front() : std::string_view();
  for (std::size_t i = hosted ? 1 : 0; i < parts.size(); ++i) {
    if (is_path_part(parts[i])) {
      continue;
    }
    if (i == 0 && parts.size() > 1 &&
        (parts[0].find_first_of(".:") != std::string_view::npos || parts[0] == "localhost")) {
      return quoted(parts[0]) + " is no registry host: a host name or address, then optionally \":\" and a port number";
    }
    return quoted(parts[i]) +
           " is no repository name part: lowercase letters and digits, joined by \".\", \"_\", \"__\" or dashes";
  }
  if (name.size() > max_name_length) {
    return "the repository name is longer than " + std::to_string(max_name_length) + " characters";
  }
  return std::nullopt;
}

std::optional<std::string> tag_problem(std::string_view tag) {
  if (!tag.empty() && tag.size() <= max_tag_length && is_word(tag.front()) &&
      std::all_of(tag.begin(), tag.end(), [](char c) { return is_word(c) || c == '.' || c == '-'; })) {
    return std::nullopt;
  }
  return "the tag " + quoted(tag) + " is none: 1 to " + std::to_string(max_tag_length) +
         " letters, digits, \"_\", \".\" and \"-\", not starting with \".\" or \"-\"";
}

std::optional<std::string> digest_problem(std::string_view digest) {
  const auto colon = digest.find(':');
  const std::string_view algorithm = digest.substr(0, colon);
  const std::string_view digits = colon == std::string_view::npos ? std::string_view() : digest.substr(colon + 1);
  // The grammar: an algorithm of letters, digits and "+.-_" starting with a letter, then at least
  // 32 hexadecimal digits.
  const bool algorithm_ok =
      !algorithm.empty() && std::all_of(algorithm.begin(), algorithm.end(), [](char c) {
        return is_alnum(c) || c == '+' || c == '.' || c == '-' || c == '_';
      });
  const bool grammar = colon != std::string_view::npos && algorithm_ok && digits.size() >= 32 &&
                       std::all_of(digits.begin(), digits.end(), is_hex);
  const struct {
    std::string_view name;
    std::size_t digits;
  } known[] = {{"sha256", 64}, {"sha384", 96}, {"sha512", 128}};
  for (const auto& k : known) {
    if (algorithm == k.name) {
      if (digits.size() == k.digits && std::all_of(digits.begin(), digits.end(), is_lower_hex)) {
        return std::nullopt;
      }
      return "the digest must be \"" + std::string(k.name) + ":\" and " + std::to_string(k.digits) +
             " lowercase hexadecimal digits";
    }
  }
  if (grammar) {
    return "unsupported digest algorithm " + quoted(algorithm);
  }
  return "the digest must be \"sha256:\" and 64 lowercase hexadecimal digits";
}

// A reference read once: its name in the short form, its tag and digest as written.
struct Read {
  std::string name;
  std::optional<std::string> tag;
  std::optional<std::string> digest;
};

std::variant<Read, ReferenceRefusal> read_once(std::string_view text) {
  if (text.empty()) {
    return ReferenceRefusal{"the reference is empty"};
  }
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      })) {
    return ReferenceRefusal{"a reference has no spaces or control characters"};
  }
  if (text.size() == 64 && std::all_of(text.begin(), text.end(), is_lower_hex)) {
    return ReferenceRefusal{"64 hexadecimal digits are an image ID, not a repository name"};
  }

  // The registry host, as the docker command line tells it from a first path part.
  std::string_view host = hub;
  std::string_view rest = text;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const std::string_view first = text.substr(0, slash);
    if (first.find_first_of(".:") != std::string_view::npos || first == "localhost") {
      host = first;
      rest = text.substr(slash + 1);
    }
  }
  if (host == legacy_hub) {
    host = hub;
  }
  std::string remainder(rest);
  if (host == hub && rest.find('/') == std::string_view::npos) {
    remainder = std::string(official) + "/" + remainder;
  }
  const std::string_view repository = std::string_view(remainder).substr(0, remainder.find(':'));
  if (std::any_of(repository.begin(), repository.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return ReferenceRefusal{"the repository name must be lowercase"};
  }

  // NAME[:TAG][@DIGEST]: neither the name nor the tag holds "@"; a ":" after the last "/" starts
  // the tag (one before it is the registry's port).
  const std::string full = std::string(host) + "/" + remainder;
  std::string_view named = full;
  std::optional<std::string_view> digest;
  if (const auto at = named.find('@'); at != std::string_view::npos) {
    digest = named.substr(at + 1);
    named = named.substr(0, at);
  }
  std::optional<std::string_view> tag;
  if (const auto colon = named.rfind(':');
      colon != std::string_view::npos && named.find('/', colon) == std::string_view::npos) {
    tag = named.substr(colon + 1);
    named = named.substr(0, colon);
  }
  std::string_view name_host;
  if (auto problem = name_problem(named, name_host)) {
    return ReferenceRefusal{std::move(*problem)};
  }
  if (tag) {
    if (auto problem = tag_problem(*tag)) {
      return ReferenceRefusal{std::move(*problem)};
    }
  }
  if (digest) {
    if (auto problem = digest_problem(*digest)) {
      return ReferenceRefusal{std::move(*problem)};
    }
  }

  // The short form: Docker Hub's host left out, and "library/" of an official image too.
  Read read;
  read.tag = tag;
  read.digest = digest;
  std::string_view path = named;
  if (!name_host.empty()) {
    path.remove_prefix(name_host.size() + 1);
  }
  if (name_host == hub) {
    const std::string prefix = std::string(official) + "/";
    if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string_view::npos) {
      path.remove_prefix(prefix.size());
    }
    read.name = std::string(path);
  } else {
    read.name = std::string(named);
  }
  return read;
}

}  // namespace

std::variant<ImageReference, ReferenceRefusal> read_image_reference(std::string_view text) {
  // The docker command line reads a reference twice: the text, then the short form it makes of
  // it, which is what it sends. They differ when a Docker Hub path starts with a part that reads
  // as a registry host ("docker.io/docker.io/team/app" is sent as "team/app").
  auto first = read_once(text);
  if (auto* refusal = std::get_if<ReferenceRefusal>(&first)) {
    return std::move(*refusal);
  }
  const Read& once = std::get<Read>(first);
  std::string short_form = once.name;
  if (once.tag) {
    short_form += ":" + *once.tag;
  }
  if (once.digest) {
    short_form += "@" + *once.digest;
  }
  auto second = read_once(short_form);
  if (auto* refusal = std::get_if<ReferenceRefusal>(&second)) {
    return std::move(*refusal);
  }
  Read& twice = std::get<Read>(second);
  return ImageReference{std::move(twice.name), twice.digest ? std::move(*twice.digest)
                                               : twice.tag  ? std::move(*twice.tag)
                                                            : std::string("latest")};
}

}  // namespace zarured::wire
