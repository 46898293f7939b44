#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace zarured::wire {

// What the program reads from an authorization server's metadata document.
struct Oauth2Metadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;

  friend bool operator==(const Oauth2Metadata&, const Oauth2Metadata&) = default;
};

// Why a metadata document was refused.
struct MetadataError {
  enum class Kind {
    Syntax,              // not well-formed JSON
    Eof,                 // the text ends before the document does (also: empty text)
    InvalidType,         // a value of the wrong JSON type
    InvalidLength,       // an array of other than three elements
    MissingField,        // a required member is absent
    DuplicateField,      // a required member comes twice
    TrailingCharacters,  // something other than whitespace after the document
  };
  Kind kind;
  // 1-based line and column of the byte at which the reader stopped.
  std::size_t line = 1;
  std::size_t column = 1;
  // The kind of fault, the member or expectation, and "at line L column C".
  std::string description;
};

// Reads one JSON document: an object with the string members "issuer",
// "authorization_endpoint" and "token_endpoint" (other members are skipped,
// each of the three may come once), or an array of exactly these three
// strings in this order. Only whitespace may follow the document.
[[nodiscard]] std::variant<Oauth2Metadata, MetadataError> read_oauth2_metadata(std::string_view bytes);

}  // namespace zarured::wire
