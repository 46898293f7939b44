#pragma once

// What the Docker client writes on the wire and how it reads the answers,
// without any I/O.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/docker_records.hpp"

namespace zarured::wire {

// Base64 with the standard alphabet and "=" padding.
[[nodiscard]] std::string base64(std::string_view bytes);

// The X-Registry-Auth value of a request made without registry credentials.
[[nodiscard]] const std::string& anonymous_registry_auth();

// {"Image": image}, compact.
[[nodiscard]] std::string container_create_body(std::string_view image);

// A decoded answer, or why it does not decode.
struct DecodeFailure {
  std::string message;
};
template <class T>
using Decoded = std::variant<T, DecodeFailure>;

// Each takes a whole answer body. An image lacking one of its ten members fails the
// whole list; null lists and maps read as empty; null optional members as absent.
[[nodiscard]] Decoded<std::vector<ImageSummary>> decode_image_list(std::string_view body);
[[nodiscard]] Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body);
[[nodiscard]] Decoded<ContainerCreateResponse> decode_container_create(std::string_view body);
[[nodiscard]] Decoded<ContainerInspect> decode_container_inspect(std::string_view body);
[[nodiscard]] Decoded<CreateImageInfo> decode_create_image_info(std::string_view line);
[[nodiscard]] Decoded<EventMessage> decode_event(std::string_view line);

// The daemon's words in an error answer: the `message` member of a JSON object body;
// else the body text without surrounding white space; else `reason`.
[[nodiscard]] std::string error_message(std::string_view body, std::string_view reason);

}  // namespace zarured::wire
