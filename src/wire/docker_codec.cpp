/*
 * Turns whole answers and single stream lines into records by handing the text to
 * json_read::decode with the wanted type. The three decoders of stream lines also pass a memory
 * resource over a stack buffer, the others only the text. The last two functions work on the
 * daemon's words instead: one looks for fixed phrases in a refusal, the other picks the text to
 * show from an error body.
 */
#include "wire/docker_codec.hpp"

#include <array>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "wire/docker_records_json.hpp"
#include "wire/json_reading.hpp"

namespace zarured::wire {

namespace json = boost::json;

Decoded<ContainerCreateResponse> decode_container_create(std::string_view body) {
  return json_read::decode<ContainerCreateResponse>(body);
}

Decoded<ImageInspect> decode_image_inspect(std::string_view body) { return json_read::decode<ImageInspect>(body); }
Decoded<ContainerInspect> decode_container_inspect(std::string_view body) {
  return json_read::decode<ContainerInspect>(body);
}

Decoded<std::vector<NetworkSummary>> decode_network_list(std::string_view body) {
  return json_read::decode<std::vector<NetworkSummary>>(body);
}

Decoded<CreateImageInfo> decode_create_image_info(std::string_view line) {
  // Pull records are small: parse them in a stack buffer, the heap only for larger ones.
  std::array<unsigned char, 4096> scratch;
  // Serves allocations from the buffer first, then from the heap, and frees them together when it
  // is destroyed. The record can outlive it because its texts are std::string, not views into the
  // parsed JSON.
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return json_read::decode<CreateImageInfo>(line, &resource);
}

Decoded<EventMessage> decode_event(std::string_view line) {
  // Events are small too; one with many labels may take the heap.
  std::array<unsigned char, 4096> scratch;
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return json_read::decode<EventMessage>(line, &resource);
}

Decoded<ContainerStats> decode_container_stats(std::string_view line) {
  // A sample is a few KiB (more with many networks or block devices): most fit here.
  std::array<unsigned char, 8192> scratch;
  json::monotonic_resource resource(scratch.data(), scratch.size());
  return json_read::decode<ContainerStats>(line, &resource);
}

Decoded<std::vector<ImageDeleteResponseItem>> decode_image_delete(std::string_view body) {
  return json_read::decode<std::vector<ImageDeleteResponseItem>>(body);
}

Decoded<ImagePruneResponse> decode_image_prune(std::string_view body) { return json_read::decode<ImagePruneResponse>(body); }

Decoded<VolumePruneResponse> decode_volume_prune(std::string_view body) {
  return json_read::decode<VolumePruneResponse>(body);
}

Decoded<BuildCachePruneResponse> decode_build_cache_prune(std::string_view body) {
  return json_read::decode<BuildCachePruneResponse>(body);
}

Decoded<SystemVersion> decode_system_version(std::string_view body) { return json_read::decode<SystemVersion>(body); }

bool removal_can_be_forced(std::string_view message) {
  // The search is case-sensitive, and "cannot be forced" wins when a message holds both kinds of
  // phrase.
  return message.find("cannot be forced") == std::string_view::npos &&
         (message.find("must force") != std::string_view::npos ||
          message.find("must be forced") != std::string_view::npos);
}

std::string error_message(std::string_view body, std::string_view reason) {
  boost::system::error_code ec;
  // The error_code overload reports a malformed body through `ec` instead of throwing, so plain
  // text can fall through to the trimming below.
  const json::value value = json::parse(body, ec);
  if (!ec) {
    if (const auto* object = value.if_object()) {
      // An empty `message` string is returned as it is; only a missing or non-string one falls
      // through to the body text.
      if (const auto* message = object->if_contains("message"); message != nullptr && message->is_string()) {
        return std::string(message->get_string());
      }
    }
  }
  constexpr std::string_view space = " \t\r\n";
  const auto begin = body.find_first_not_of(space);
  if (begin != std::string_view::npos) {
    // For "  page not found\n", begin is 2 and the last kept index 15, so 15 - 2 + 1 = 14
    // characters remain.
    return std::string(body.substr(begin, body.find_last_not_of(space) - begin + 1));
  }
  return std::string(reason);
}

}  // namespace zarured::wire

