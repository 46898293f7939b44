#include "wire/docker_codec.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include <boost/json.hpp>

namespace zarured::wire {

namespace json = boost::json;

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += alphabet[(n >> 6U) & 63U];
    out += alphabet[n & 63U];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (rest == 2) {
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    }
    out += alphabet[(n >> 18U) & 63U];
    out += alphabet[(n >> 12U) & 63U];
    out += rest == 2 ? alphabet[(n >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

const std::string& anonymous_registry_auth() {
  // Computed once; the members keep the order in which they are inserted.
  static const std::string value = [] {
    json::object credentials;
    for (const char* member :
         {"username", "password", "auth", "email", "serveraddress", "identitytoken", "registrytoken"}) {
      credentials[member] = nullptr;
    }
    return base64(json::serialize(credentials));
  }();
  return value;
}

std::string container_create_body(std::string_view image) {
  json::object body;
  body["Image"] = image;
  return json::serialize(body);
}

namespace {

// Readers: each returns an empty text on success, else what is wrong.
using Problem = std::string;

Problem read(const json::value& v, std::string& out) {
  if (const auto* s = v.if_string()) {
    out.assign(s->data(), s->size());
    return {};
  }
  return "expected a string";
}

Problem read(const json::value& v, std::int64_t& out) {
  if (const auto* i = v.if_int64()) {
    out = *i;
    return {};
  }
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

// A null list reads as empty.
Problem read(const json::value& v, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) {
    return {};
  }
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

// A null map reads as empty.
Problem read(const json::value& v, std::vector<std::pair<std::string, std::string>>& out) {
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
    std::string text;
    if (Problem p = read(member.value(), text); !p.empty()) {
      return "member " + std::string(member.key()) + ": " + p;
    }
    out.emplace_back(std::string(member.key()), std::move(text));
  }
  return {};
}

Problem read(const json::value& v, ProgressDetail& out);
Problem read(const json::value& v, EventActor& out);
Problem read(const json::value& v, ContainerConfig& out);
Problem read(const json::value& v, ContainerState& out);

// A null optional member reads as absent.
template <class T>
Problem read(const json::value& v, std::optional<T>& out) {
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

template <class T>
Problem required(const json::object& object, std::string_view name, T& out) {
  const auto it = object.find(name);
  if (it == object.end()) {
    return "missing member " + std::string(name);
  }
  if (Problem p = read(it->value(), out); !p.empty()) {
    return "member " + std::string(name) + ": " + p;
  }
  return {};
}

template <class T>
Problem optional(const json::object& object, std::string_view name, std::optional<T>& out) {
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
Problem first_of(std::initializer_list<Problem> problems) {
  for (const Problem& p : problems) {
    if (!p.empty()) {
      return p;
    }
  }
  return {};
}

Problem read(const json::value& v, ProgressDetail& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "current", out.current), optional(*o, "total", out.total)});
}

Problem read(const json::value& v, ImageSummary& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Id", out.Id), required(*o, "ParentId", out.ParentId),
                   required(*o, "RepoTags", out.RepoTags), required(*o, "RepoDigests", out.RepoDigests),
                   required(*o, "Created", out.Created), required(*o, "Size", out.Size),
                   required(*o, "SharedSize", out.SharedSize), required(*o, "VirtualSize", out.VirtualSize),
                   required(*o, "Labels", out.Labels), required(*o, "Containers", out.Containers)});
}

Problem read(const json::value& v, ContainerSummary& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Names", out.Names), optional(*o, "Image", out.Image),
                   optional(*o, "ImageID", out.ImageID), optional(*o, "Command", out.Command),
                   optional(*o, "Created", out.Created), optional(*o, "State", out.State),
                   optional(*o, "Status", out.Status)});
}

Problem read(const json::value& v, ContainerCreateResponse& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({required(*o, "Id", out.Id), required(*o, "Warnings", out.Warnings)});
}

Problem read(const json::value& v, ContainerConfig& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "Tty", out.Tty);
}

Problem read(const json::value& v, ContainerState& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Status", out.Status), optional(*o, "Running", out.Running),
                   optional(*o, "ExitCode", out.ExitCode), optional(*o, "FinishedAt", out.FinishedAt)});
}

Problem read(const json::value& v, ContainerInspect& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Id", out.Id), optional(*o, "Config", out.Config), optional(*o, "State", out.State)});
}

Problem read(const json::value& v, CreateImageInfo& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "id", out.id), optional(*o, "error", out.error), optional(*o, "status", out.status),
                   optional(*o, "progress", out.progress), optional(*o, "progressDetail", out.progressDetail)});
}

Problem read(const json::value& v, EventActor& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return optional(*o, "ID", out.ID);
}

Problem read(const json::value& v, EventMessage& out) {
  const auto* o = v.if_object();
  if (o == nullptr) {
    return "expected an object";
  }
  return first_of({optional(*o, "Type", out.Type), optional(*o, "Action", out.Action), optional(*o, "Actor", out.Actor)});
}

template <class T>
Problem read(const json::value& v, std::vector<T>& out) {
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
Decoded<T> decode(std::string_view text, json::storage_ptr storage = {}) {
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

}  // namespace

Decoded<std::vector<ImageSummary>> decode_image_list(std::string_view body) {
  return decode<std::vector<ImageSummary>>(body);
}

Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body) {
  return decode<std::vector<ContainerSummary>>(body);
}

Decoded<ContainerCreateResponse> decode_container_create(std::string_view body) {
  return decode<ContainerCreateResponse>(body);
}

Decoded<ContainerInspect> decode_container_inspect(std::string_view body) {
  return decode<ContainerInspect>(body);
}

Decoded<CreateImageInfo> decode_create_image_info(std::string_view line) {
  // Pull records are small: parse them in a stack buffer, the heap only for larger ones.
  std::array<unsigned char, 4096> scratch;
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return decode<CreateImageInfo>(line, &resource);
}

Decoded<EventMessage> decode_event(std::string_view line) {
  // Events are small too; one with many labels may take the heap.
  std::array<unsigned char, 4096> scratch;
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return decode<EventMessage>(line, &resource);
}

std::string error_message(std::string_view body, std::string_view reason) {
  boost::system::error_code ec;
  const json::value value = json::parse(body, ec);
  if (!ec) {
    if (const auto* object = value.if_object()) {
      if (const auto* message = object->if_contains("message"); message != nullptr && message->is_string()) {
        return std::string(message->get_string());
      }
    }
  }
  constexpr std::string_view space = " \t\r\n";
  const auto begin = body.find_first_not_of(space);
  if (begin != std::string_view::npos) {
    return std::string(body.substr(begin, body.find_last_not_of(space) - begin + 1));
  }
  return std::string(reason);
}

}  // namespace zarured::wire
