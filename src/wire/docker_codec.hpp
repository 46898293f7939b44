#pragma once

// What the Docker client writes on the wire and how it reads the answers,
// without any I/O.

#include <memory>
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
// The create request's body for `config`, compact: Image first, then Env, ExposedPorts and
// HostConfig (Binds, PortBindings, PublishAllPorts, RestartPolicy, AutoRemove), each member
// only when it differs from the daemon's default, each as the docker CLI writes it
// ("ExposedPorts":{"80/tcp":{}}, "PortBindings":{"80/tcp":[{"HostIp":"","HostPort":"8080"}]},
// "RestartPolicy":{"Name":"always","MaximumRetryCount":0}). A config holding only Image gives
// the body above.
[[nodiscard]] std::string container_create_body(const ContainerConfig& config);

// A decoded answer, or why it does not decode.
struct DecodeFailure {
  std::string message;
};
template <class T>
using Decoded = std::variant<T, DecodeFailure>;

// Decodes an answer body fed in pieces as they arrive, into T: ImageSummaries (list images),
// std::vector<ContainerSummary> (list containers) or DiskUsage (disk usage). One element of a
// list at a time is held as a JSON document, never the whole body or a document of it: what
// stays is the records. The rules are those of the decode functions below.
template <class T>
class AnswerDecoder {
 public:
  AnswerDecoder();
  AnswerDecoder(AnswerDecoder&&) noexcept;
  AnswerDecoder& operator=(AnswerDecoder&&) noexcept;
  ~AnswerDecoder();

  // The next bytes of the body. False once the body cannot decode whatever follows (the rest
  // need not be read); finish() then says why.
  bool feed(std::string_view bytes);
  // The body has ended: what it decodes to, or why it does not. Call it once.
  [[nodiscard]] Decoded<T> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

extern template class AnswerDecoder<ImageSummaries>;
extern template class AnswerDecoder<std::vector<ContainerSummary>>;
extern template class AnswerDecoder<DiskUsage>;

// Each takes a whole answer body. An image lacking one of its ten members fails the
// whole list; null lists and maps read as empty; null optional members as absent.
[[nodiscard]] Decoded<ImageSummaries> decode_image_list(std::string_view body);
[[nodiscard]] Decoded<std::vector<ContainerSummary>> decode_container_list(std::string_view body);
[[nodiscard]] Decoded<ContainerCreateResponse> decode_container_create(std::string_view body);
// Id is required; Config, and its ExposedPorts, may be absent or null.
[[nodiscard]] Decoded<ImageInspect> decode_image_inspect(std::string_view body);
[[nodiscard]] Decoded<ContainerInspect> decode_container_inspect(std::string_view body);
[[nodiscard]] Decoded<CreateImageInfo> decode_create_image_info(std::string_view line);
[[nodiscard]] Decoded<EventMessage> decode_event(std::string_view line);
// The answer to removing an image: a list of items, each with `Untagged` or `Deleted`.
[[nodiscard]] Decoded<std::vector<ImageDeleteResponseItem>> decode_image_delete(std::string_view body);
// `ImagesDeleted` (null reads as empty) and `SpaceReclaimed` must both be present.
[[nodiscard]] Decoded<ImagePruneResponse> decode_image_prune(std::string_view body);
// `LayersSize`, `Images` and `Containers` must be present (null lists read as empty), every
// image and container an object; a container's `SizeRw` may be absent or null (no bytes).
// Volumes and the build cache are read past.
[[nodiscard]] Decoded<DiskUsage> decode_disk_usage(std::string_view body);
// `Version` and `ApiVersion` must be present.
[[nodiscard]] Decoded<SystemVersion> decode_system_version(std::string_view body);

// Whether the daemon's words refusing to remove an image (status 409) say that force=1 would
// remove it: they say "must force" or "must be forced", not "cannot be forced".
[[nodiscard]] bool removal_can_be_forced(std::string_view message);

// The daemon's words in an error answer: the `message` member of a JSON object body;
// else the body text without surrounding white space; else `reason`.
[[nodiscard]] std::string error_message(std::string_view body, std::string_view reason);

}  // namespace zarured::wire
