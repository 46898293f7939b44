// The Docker daemon's answers read whole: the list decoders, the create answer, an image's
// inspect answer, one pull record, one event of the event stream, and the words of an error answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "wire/docker_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarured::wire;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static_cast<void>(decode_image_list(body));
  static_cast<void>(decode_container_list(body));
  static_cast<void>(decode_container_create(body));
  static_cast<void>(decode_image_inspect(body));
  static_cast<void>(decode_create_image_info(body));
  static_cast<void>(decode_event(body));
  // A body of white space alone gives the reason phrase.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos &&
      error_message(body, "Internal Server Error") != "Internal Server Error") {
    std::abort();
  }
  return 0;
}
