#pragma once

// Reading a JSON answer as it arrives, without holding it whole. The parser's events go to a
// splitter, which asks a Sink how each value is taken where it begins: whole (built as one small
// JSON document, in a short-lived arena, and handed to the sink), by its members (an array or
// object whose elements are taken one by one; a scalar there is taken whole), or not at all.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/kind.hpp>
#include <boost/system/error_code.hpp>
#include <boost/json/value.hpp>

#include "wire/json_reading.hpp"

namespace zarured::wire {

// Where a value begins: one step per enclosing array or object taken by its members.
struct JsonStep {
  std::string_view key;   // in an object: the member's name
  std::size_t index = 0;  // how many values came before it in its array or object
};
using JsonPath = std::span<const JsonStep>;

enum class JsonTake { Whole, Members, Skip };

// What a split answer is read into.
class JsonSink {
 public:
  JsonSink() = default;
  JsonSink(const JsonSink&) = delete;
  JsonSink& operator=(const JsonSink&) = delete;
  virtual ~JsonSink() = default;
  // How to take the value of kind `kind` that begins at `path`.
  [[nodiscard]] virtual JsonTake take(JsonPath path, boost::json::kind kind) = 0;
  // A value taken whole; a problem stops the reading.
  [[nodiscard]] virtual json_read::Problem value(JsonPath path, const boost::json::value& value) = 0;
};

// One JSON document fed in pieces as it arrives, split for a sink. The parser's options are
// those of boost::json::parse.
class JsonSplitParser {
 public:
  explicit JsonSplitParser(JsonSink& sink);
  JsonSplitParser(const JsonSplitParser&) = delete;
  JsonSplitParser& operator=(const JsonSplitParser&) = delete;
  ~JsonSplitParser();

  // The next bytes. False once the document cannot be read whatever follows (the rest need not
  // be read); finish() then says why. Bytes after the complete document, white space aside, fail.
  bool feed(std::string_view bytes);
  // The document has ended: nothing when it was read whole, else why not (the sink's problem,
  // or the JSON error). Call it once.
  [[nodiscard]] std::optional<std::string> finish();

 private:
  class Parser;
  void fail(const boost::system::error_code& ec);

  std::unique_ptr<Parser> parser_;
  std::optional<std::string> failure_;
};

}  // namespace zarured::wire
