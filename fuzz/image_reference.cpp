// An image reference as the user types it. What an accepted one carries must read back as itself:
// "fromImage:tag", or "fromImage@digest" when the tag is a digest, gives the same request (but
// for a name that starts with Docker Hub's host, below).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "wire/image_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarured::wire;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_image_reference(text);
  if (const auto* refusal = std::get_if<ReferenceRefusal>(&read)) {
    if (refusal->reason.empty()) {
      std::abort();
    }
    return 0;
  }
  const ImageReference& reference = std::get<ImageReference>(read);
  if (reference.fromImage.empty() || reference.tag.empty()) {
    std::abort();
  }
  const bool digest = reference.tag.find(':') != std::string::npos;
  const auto again = read_image_reference(reference.fromImage + (digest ? "@" : ":") + reference.tag);
  if (!std::holds_alternative<ImageReference>(again)) {
    std::abort();
  }
  const ImageReference& reread = std::get<ImageReference>(again);
  // A name that still starts with Docker Hub's host ("docker.io/library/app", sent for
  // "docker.io/docker.io/docker.io/library/app", as the docker command line sends it) is read
  // shorter once more ("app"): the same tag, its name the end of the name sent.
  const bool hub_named = reference.fromImage.starts_with("docker.io/") ||
                         reference.fromImage.starts_with("index.docker.io/");
  if (hub_named ? reread.tag != reference.tag || !reference.fromImage.ends_with("/" + reread.fromImage)
                : reread != reference) {
    std::abort();
  }
  return 0;
}
