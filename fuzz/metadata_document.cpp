// The authorization-server metadata document: any bytes an identity provider sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include <boost/json/parse.hpp>

#include "wire/metadata_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto read = zarured::wire::read_oauth2_metadata(bytes);
  if (const auto* error = std::get_if<zarured::wire::MetadataError>(&read)) {
    if (error->line == 0 || error->column == 0 || error->description.empty()) {
      std::abort();
    }
    return 0;
  }
  // A record comes only from well-formed JSON, as Boost.JSON's own parser reads it.
  boost::system::error_code ec;
  static_cast<void>(boost::json::parse(bytes, ec));
  if (ec) {
    std::abort();
  }
  return 0;
}
