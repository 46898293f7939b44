// The Docker daemon's answers: the list, disk usage, volume list and volume size decoders, whole
// and fed in pieces as they arrive (which must make no difference), the create answer, an image's
// inspect answer, one pull record, one event of the event stream, the removal, prune (images,
// volumes, build cache), version and network list answers, and the words of an error answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/docker_codec.hpp"

namespace {

using namespace zarured::wire;

std::string described(const ImageSummaries& images) {
  std::string out;
  for (const ImageSummary& image : images) {
    out.append(image.Id).append("|").append(image.ParentId).append("|");
    for (const std::string_view tag : image.RepoTags) {
      out.append(tag).append(",");
    }
    for (const std::string_view digest : image.RepoDigests) {
      out.append(digest).append(",");
    }
    for (const auto& [key, value] : image.Labels) {
      out.append(key).append("=").append(value).append(",");
    }
    out += std::to_string(image.Created + image.Size + image.SharedSize + image.VirtualSize + image.Containers);
  }
  return out;
}

std::string described(const std::vector<ContainerSummary>& containers) {
  std::string out;
  for (const ContainerSummary& c : containers) {
    out += c.Id.value_or("-") + "|" + c.Image.value_or("-") + "|" + c.State.value_or("-") + "|";
    for (const std::string& name : c.Names.value_or(std::vector<std::string>{})) {
      out += name + ",";
    }
  }
  return out;
}

std::string described(const DiskUsage& usage) {
  return std::to_string(usage.LayersSize) + "|" + std::to_string(usage.images) + "|" +
         std::to_string(usage.containers) + "|" + std::to_string(usage.containers_size_rw) + "|" +
         std::to_string(usage.volumes) + "|" + std::to_string(usage.volumes_size) + "|" +
         std::to_string(usage.build_cache_size);
}

std::string described(const std::vector<Volume>& volumes) {
  std::string out;
  for (const Volume& v : volumes) {
    out += v.Name + "|" + v.Driver + "|" + v.Mountpoint + "|" + v.CreatedAt + "|" + v.Scope + "|";
    for (const auto& [key, value] : v.Labels) {
      out += key + "=" + value + ",";
    }
  }
  return out;
}

std::string described(const VolumeSizes& sizes) {
  std::string out;
  for (const VolumeUsage& v : sizes.volumes) {
    out += v.Name + "|" + std::to_string(v.Size) + "|" + std::to_string(v.RefCount) + ",";
  }
  return out;
}

// A syntax error's words are the JSON parser's, and it may name a different cause for the same
// bad escape depending on where the input was cut ("illegal leading surrogate" whole, "illegal
// trailing surrogate" in pieces): only that it failed is compared then. The decoder's own reasons
// are compared word for word.
template <class T>
std::string described(const Decoded<T>& decoded) {
  if (const auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    const std::string_view message = failure->message;
    return message.starts_with("invalid JSON: ") ? "failure: invalid JSON" : "failure: " + failure->message;
  }
  return described(std::get<T>(decoded));
}

// The body fed in pieces of `step` bytes decodes as the body whole does.
template <class T>
void same_in_pieces(std::string_view body, const Decoded<T>& whole, std::size_t step) {
  AnswerDecoder<T> decoder;
  for (std::size_t at = 0; at < body.size(); at += step) {
    if (!decoder.feed(body.substr(at, step))) {
      break;
    }
  }
  if (described(decoder.finish()) != described(whole)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The pieces' length comes from the input too, so that every cut gets tried.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 17;
  const auto images = decode_image_list(body);
  same_in_pieces(body, images, step);
  const auto containers = decode_container_list(body);
  same_in_pieces(body, containers, step);
  const auto usage = decode_disk_usage(body);
  same_in_pieces(body, usage, step);
  const auto volumes = decode_volume_list(body);
  same_in_pieces(body, volumes, step);
  const auto sizes = decode_volume_sizes(body);
  same_in_pieces(body, sizes, step);
  static_cast<void>(decode_container_create(body));
  static_cast<void>(decode_image_inspect(body));
  static_cast<void>(decode_create_image_info(body));
  static_cast<void>(decode_event(body));
  static_cast<void>(decode_image_delete(body));
  static_cast<void>(decode_image_prune(body));
  static_cast<void>(decode_volume_prune(body));
  static_cast<void>(decode_build_cache_prune(body));
  static_cast<void>(decode_system_version(body));
  static_cast<void>(decode_network_list(body));
  static_cast<void>(removal_can_be_forced(body));
  // A body of white space alone gives the reason phrase.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos &&
      error_message(body, "Internal Server Error") != "Internal Server Error") {
    std::abort();
  }
  return 0;
}
