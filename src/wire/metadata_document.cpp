/*
 * Reads an OAuth metadata document in one pass without building a JSON tree: the parser calls the
 * handler for keys and values, and the handler keeps three strings. Values pass through one check
 * that knows the nesting depth and the outermost form, object or array, and decides which field is
 * being filled. A refusal is stored in the handler and stops the parser; the reader then turns it,
 * or the parser's own error, into a message with a position.
 */
#include "wire/metadata_document.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

namespace zarured::wire {

namespace {

namespace json = boost::json;
using Kind = MetadataError::Kind;

// The order is shared: an index here is also the index in fields_, the position in the array form
// and the argument order in take().
constexpr std::array<std::string_view, 3> field_names{"issuer", "authorization_endpoint", "token_endpoint"};
constexpr std::string_view record = "struct Oauth2Metadata";
constexpr std::string_view record_elements =
    "struct Oauth2Metadata with 3 elements (issuer, authorization_endpoint, token_endpoint)";

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// SAX handler: fills the three fields and refuses what the record cannot hold.
// The parser itself checks that the text is well-formed JSON, also inside skipped members.
class MetadataHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    if (!begin_value("map", ec)) {
      return false;
    }
    // Counted only after the check, which must see the depth of the enclosing container: 0 for the
    // outermost value, 1 for a member or element.
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code& ec) {
    --depth_;
    // Only the end of the outermost object can tell that a field is absent; nested objects end at
    // depth 1 or deeper.
    if (depth_ != 0 || form_ != Form::Object) {
      return true;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!fields_[i]) {
        return refuse(Kind::MissingField, "missing field " + quoted(field_names[i]), ec);
      }
    }
    return true;
  }

  bool on_array_begin(json::error_code& ec) {
    if (!begin_value("sequence", ec)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code& ec) {
    --depth_;
    // Only too short an array is caught here, such as two strings giving "invalid length 2"; a
    // fourth element is refused as it begins.
    if (depth_ == 0 && form_ == Form::Array && elements_ < fields_.size()) {
      return refuse(Kind::InvalidLength,
                    "invalid length " + std::to_string(elements_) + ", expected " + std::string(record_elements), ec);
    }
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 1) {
      key_.append(s.data(), s.size());
    }
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    if (depth_ != 1) {
      return true;
    }
    // Escapes are already decoded here, so a key that spells a letter as an escape still matches.
    // An unknown key leaves target_ empty, and its value is skipped.
    key_.append(s.data(), s.size());
    target_.reset();
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      if (key_ == field_names[i]) {
        // A filled field proves an earlier key, because a non-string value for it would have ended
        // the parse.
        if (fields_[i]) {
          return refuse(Kind::DuplicateField, "duplicate field " + quoted(field_names[i]), ec);
        }
        target_ = i;
      }
    }
    key_.clear();
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code& ec) {
    // A string can arrive in several parts, but the check must run once per string: in the array
    // form each run counts an element.
    if (!in_string_) {
      if (!begin_value("string", ec)) {
        return false;
      }
      in_string_ = true;
    }
    if (depth_ == 1 && target_) {
      text_.append(s.data(), s.size());
    }
    return true;
  }
  bool on_string(json::string_view s, std::size_t n, json::error_code& ec) {
    if (!on_string_part(s, n, ec)) {
      return false;
    }
    in_string_ = false;
    if (depth_ == 1 && target_) {
      fields_[*target_] = std::move(text_);
      // A moved-from string has unspecified content, so it is emptied before the next value
      // appends to it.
      text_.clear();
      target_.reset();
    }
    return true;
  }

  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view s, json::error_code& ec) {
    return begin_value("integer `" + std::string(s) + "`", ec);
  }
  bool on_uint64(std::uint64_t, json::string_view s, json::error_code& ec) {
    return begin_value("integer `" + std::string(s) + "`", ec);
  }
  bool on_double(double, json::string_view s, json::error_code& ec) {
    return begin_value("floating point `" + std::string(s) + "`", ec);
  }
  bool on_bool(bool b, json::error_code& ec) { return begin_value(b ? "boolean `true`" : "boolean `false`", ec); }
  bool on_null(json::error_code& ec) { return begin_value("null", ec); }

  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  [[nodiscard]] const std::optional<std::pair<Kind, std::string>>& fault() const { return fault_; }

  // Needs all three fields filled, which the end callbacks ensure for a parse without error, and
  // moves them out, so it is to be called once.
  [[nodiscard]] Oauth2Metadata take() {
    return Oauth2Metadata{std::move(*fields_[0]), std::move(*fields_[1]), std::move(*fields_[2])};
  }

 private:
  enum class Form { None, Object, Array };

  // The error code only makes the parser stop; the reader looks at fault_ first, so this code's
  // own message is not reported.
  bool refuse(Kind kind, std::string description, json::error_code& ec) {
    fault_.emplace(kind, std::move(description));
    ec = json::error::exception;
    return false;
  }

  // Called as each value starts, before it changes the depth; `what` names its type.
  bool begin_value(std::string_view what, json::error_code& ec) {
    if (depth_ == 0) {
      if (what == "map") {
        form_ = Form::Object;
        return true;
      }
      if (what == "sequence") {
        form_ = Form::Array;
        return true;
      }
      return refuse(Kind::InvalidType, "invalid type: " + std::string(what) + ", expected " + std::string(record),
                    ec);
    }
    if (depth_ != 1) {
      return true;
    }
    // Elements take the fields by position: the third finds elements_ at 2, gets target 2 and
    // leaves 3, so a fourth is refused before the index runs past the fields.
    if (form_ == Form::Array) {
      if (elements_ == fields_.size()) {
        return refuse(Kind::InvalidLength,
                      "invalid length: more than 3 elements, expected " + std::string(record_elements), ec);
      }
      target_ = elements_++;
    }
    // Unknown members have no target and may hold any type; for a known one even null is refused.
    if (target_ && what != "string") {
      return refuse(Kind::InvalidType,
                    "invalid type: " + std::string(what) + ", expected a string for field " +
                        quoted(field_names[*target_]),
                    ec);
    }
    return true;
  }

  Form form_ = Form::None;
  int depth_ = 0;
  std::size_t elements_ = 0;
  // The field that the value now being read fills, if any.
  std::optional<std::size_t> target_;
  bool in_string_ = false;
  std::string key_;
  std::string text_;
  std::array<std::optional<std::string>, 3> fields_;
  std::optional<std::pair<Kind, std::string>> fault_;
};

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

MetadataError error_at(std::string_view bytes, std::size_t offset, Kind kind, std::string description) {
  MetadataError error{kind, 1, 1, {}};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++error.line;
      line_start = i + 1;
    }
  }
  error.column = offset - line_start + 1;
  error.description = std::move(description) + " at line " + std::to_string(error.line) + " column " +
                      std::to_string(error.column);
  return error;
}

}  // namespace

std::variant<Oauth2Metadata, MetadataError> read_oauth2_metadata(std::string_view bytes) {
  json::basic_parser<MetadataHandler> parser{json::parse_options{}};
  json::error_code ec;
  // False says that no more input follows, so a document cut short is an error instead of a pause.
  const std::size_t consumed = parser.write_some(false, bytes.data(), bytes.size(), ec);
  if (ec) {
    if (const auto& fault = parser.handler().fault()) {
      return error_at(bytes, consumed, fault->first, fault->second);
    }
    if (ec == json::error::incomplete) {
      return error_at(bytes, consumed, Kind::Eof, "EOF while parsing, expected " + std::string(record));
    }
    std::string what = ec.message();
    if (ec != json::error::syntax) {
      what = "syntax error: " + what;
    }
    return error_at(bytes, consumed, Kind::Syntax, std::move(what));
  }
  for (std::size_t i = consumed; i < bytes.size(); ++i) {
    if (!is_whitespace(bytes[i])) {
      return error_at(bytes, i, Kind::TrailingCharacters, "trailing characters after the document");
    }
  }
  return parser.handler().take();
}

}  // namespace zarured::wire
