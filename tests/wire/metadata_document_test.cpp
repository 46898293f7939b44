#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "wire/metadata_document.hpp"

namespace zarured::wire {
namespace {

using Kind = MetadataError::Kind;

// An RFC 8414 document as a real server sends it, members out of the record's order.
constexpr std::string_view full_document = R"({
  "token_endpoint": "https://idp.example/token",
  "jwks_uri": "https://idp.example/jwks.json",
  "scopes_supported": ["openid", "profile", "tunnel"],
  "response_types_supported": ["code", "code id_token"],
  "grant_types_supported": ["authorization_code", "refresh_token"],
  "issuer": "https://idp.example/reduviz",
  "token_endpoint_auth_methods_supported": ["client_secret_basic", "private_key_jwt"],
  "mtls_endpoint_aliases": {"token_endpoint": 7, "issuer": null, "nested": [{"a": [1, 2.5e3, true, false, null]}]},
  "code_challenge_methods_supported": ["S256"],
  "authorization_endpoint": "https://idp.example/authorize?x=\u0031",
  "service_documentation": "https://idp.example/docs"
}
)";

struct DocumentCase {
  std::string_view name;
  std::string_view bytes;
  std::optional<Oauth2Metadata> record;  // accepted with this record, or refused:
  Kind kind = Kind::Syntax;
  std::string_view words = {};  // part of the description
  std::size_t line = 0;    // 0: position not checked
  std::size_t column = 0;
};

TEST(MetadataDocument, AcceptsAndRefusesDocuments) {
  const DocumentCase cases[] = {
      {"full RFC 8414 document", full_document,
       Oauth2Metadata{"https://idp.example/reduviz", "https://idp.example/authorize?x=1", "https://idp.example/token"}},
      {"empty strings", R"({"issuer":"","authorization_endpoint":"","token_endpoint":""})", Oauth2Metadata{}},
      {"escapes in names and values", R"({"iss\u0075er":"a\"b","authorization_endpoint":"c\/d","token_endpoint":"\u00e9"})",
       Oauth2Metadata{"a\"b", "c/d", "\xc3\xa9"}},
      {"three-string array", R"( ["i", "a", "t"] )", Oauth2Metadata{"i", "a", "t"}},
      {"whitespace after", "{\"issuer\":\"i\",\"authorization_endpoint\":\"a\",\"token_endpoint\":\"t\"}\r\n\t \n",
       Oauth2Metadata{"i", "a", "t"}},

      {"missing token_endpoint", R"({"issuer":"i","authorization_endpoint":"a"})", std::nullopt, Kind::MissingField,
       "missing field `token_endpoint`"},
      {"missing fields named in record order", R"({"token_endpoint":"t"})", std::nullopt, Kind::MissingField,
       "missing field `issuer`"},
      {"duplicate issuer", "{\"issuer\":\"i\",\n  \"issuer\":\"j\",\"authorization_endpoint\":\"a\",\"token_endpoint\":\"t\"}",
       std::nullopt, Kind::DuplicateField, "duplicate field `issuer`", 2, 10},
      {"null value", R"({"issuer":null,"authorization_endpoint":"a","token_endpoint":"t"})", std::nullopt,
       Kind::InvalidType, "invalid type: null, expected a string for field `issuer`", 1, 11},
      {"number value", R"({"issuer":"i","authorization_endpoint":42,"token_endpoint":"t"})", std::nullopt,
       Kind::InvalidType, "invalid type: integer `42`, expected a string for field `authorization_endpoint`"},
      {"object value", R"({"issuer":"i","authorization_endpoint":"a","token_endpoint":{}})", std::nullopt,
       Kind::InvalidType, "expected a string for field `token_endpoint`"},
      {"two-element array", R"(["i","a"])", std::nullopt, Kind::InvalidLength,
       "invalid length 2, expected struct Oauth2Metadata with 3 elements (issuer, authorization_endpoint, "
       "token_endpoint)"},
      {"four-element array", R"(["i","a","t","x"])", std::nullopt, Kind::InvalidLength,
       "expected struct Oauth2Metadata with 3 elements"},
      {"array of a number", R"(["i",1,"t"])", std::nullopt, Kind::InvalidType,
       "expected a string for field `authorization_endpoint`"},
      {"top-level string", R"("https://idp.example")", std::nullopt, Kind::InvalidType,
       "invalid type: string, expected struct Oauth2Metadata"},
      {"top-level null", "null", std::nullopt, Kind::InvalidType, "invalid type: null, expected struct Oauth2Metadata"},
      {"top-level number", "3", std::nullopt, Kind::InvalidType, "expected struct Oauth2Metadata"},
      {"top-level boolean", "true", std::nullopt, Kind::InvalidType, "expected struct Oauth2Metadata"},
      {"HTML page", "<!DOCTYPE html>\n<html><body>404 Not Found</body></html>", std::nullopt, Kind::Syntax,
       "syntax error", 1, 1},
      {"empty body", "", std::nullopt, Kind::Eof, "EOF while parsing", 1, 1},
      {"whitespace only", " \n\t", std::nullopt, Kind::Eof, "EOF while parsing"},
      {"cut short", R"({"issuer":"i","author)", std::nullopt, Kind::Eof, "EOF while parsing"},
      {"trailing garbage", "{\"issuer\":\"i\",\"authorization_endpoint\":\"a\",\"token_endpoint\":\"t\"}\n x",
       std::nullopt, Kind::TrailingCharacters, "trailing characters", 2, 2},
      {"second document", R"(["i","a","t"]["i","a","t"])", std::nullopt, Kind::TrailingCharacters,
       "trailing characters", 1, 14},
      {"malformed skipped member", R"({"issuer":"i","x":[1,},"authorization_endpoint":"a","token_endpoint":"t"})",
       std::nullopt, Kind::Syntax, "syntax error"},
      {"comment", "{\"issuer\":\"i\" /* c */}", std::nullopt, Kind::Syntax, "syntax error"},
      {"bad UTF-8", "{\"issuer\":\"\xff\",\"authorization_endpoint\":\"a\",\"token_endpoint\":\"t\"}", std::nullopt,
       Kind::Syntax, "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_oauth2_metadata(c.bytes);
    if (c.record) {
      ASSERT_TRUE(std::holds_alternative<Oauth2Metadata>(read)) << std::get<MetadataError>(read).description;
      EXPECT_EQ(std::get<Oauth2Metadata>(read), *c.record);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<MetadataError>(read));
    const auto& error = std::get<MetadataError>(read);
    EXPECT_EQ(error.kind, c.kind) << error.description;
    EXPECT_NE(error.description.find(c.words), std::string::npos) << error.description;
    const std::string position = " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
    EXPECT_TRUE(error.description.ends_with(position)) << error.description;
    if (c.line != 0) {
      EXPECT_EQ(error.line, c.line) << error.description;
      EXPECT_EQ(error.column, c.column) << error.description;
    }
  }
}

}  // namespace
}  // namespace zarured::wire
