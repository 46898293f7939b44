#pragma once

// What the Docker client writes on the wire and how it reads the answers,
// without any I/O: the request bodies (request_bodies.hpp), the answers decoded as they
// arrive (answer_decoder.hpp), and the answers and records read whole, below. Each record's
// reader sits beside the record (docker_records_json.hpp).

#include <string>
#include <string_view>
#include <vector>

#include "wire/answer_decoder.hpp"
#include "wire/decoded.hpp"
#include "wire/docker_records.hpp"
#include "wire/request_bodies.hpp"

namespace zarured::wire {

// Each takes a whole answer body (or one line of a stream); null lists and maps read as empty,
// null optional members as absent. The lists and disk usage: answer_decoder.hpp.
[[nodiscard]] Decoded<ContainerCreateResponse> decode_container_create(std::string_view body);
// Id is required; Config, and its ExposedPorts, may be absent or null.
[[nodiscard]] Decoded<ImageInspect> decode_image_inspect(std::string_view body);
[[nodiscard]] Decoded<ContainerInspect> decode_container_inspect(std::string_view body);
[[nodiscard]] Decoded<CreateImageInfo> decode_create_image_info(std::string_view line);
[[nodiscard]] Decoded<EventMessage> decode_event(std::string_view line);
// One sample of a container's stats stream.
[[nodiscard]] Decoded<ContainerStats> decode_container_stats(std::string_view line);
// The answer to removing an image: a list of items, each with `Untagged` or `Deleted`.
[[nodiscard]] Decoded<std::vector<ImageDeleteResponseItem>> decode_image_delete(std::string_view body);
// `ImagesDeleted` (null reads as empty) and `SpaceReclaimed` must both be present.
[[nodiscard]] Decoded<ImagePruneResponse> decode_image_prune(std::string_view body);
// `VolumesDeleted` (null reads as empty) and `SpaceReclaimed` must both be present.
[[nodiscard]] Decoded<VolumePruneResponse> decode_volume_prune(std::string_view body);
// `CachesDeleted` (null reads as empty) and `SpaceReclaimed` must both be present.
[[nodiscard]] Decoded<BuildCachePruneResponse> decode_build_cache_prune(std::string_view body);
// A list of networks, each with `Id` and `Name`.
[[nodiscard]] Decoded<std::vector<NetworkSummary>> decode_network_list(std::string_view body);
// `Version` and `ApiVersion` must be present.
[[nodiscard]] Decoded<SystemVersion> decode_system_version(std::string_view body);

// Whether the daemon's words refusing to remove an image (status 409) say that force=1 would
// remove it: they say "must force" or "must be forced", not "cannot be forced".
[[nodiscard]] bool removal_can_be_forced(std::string_view message);

// The daemon's words in an error answer: the `message` member of a JSON object body;
// else the body text without surrounding white space; else `reason`.
[[nodiscard]] std::string error_message(std::string_view body, std::string_view reason);

}  // namespace zarured::wire
