#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "wire/docker_records.hpp"
#include "wire/record_lines.hpp"

namespace zarured::wire {

// A failure item of a pull's record stream.
struct PullFailure {
  std::string message;
};
// One item of a pull's record stream: a progress record, or the failure that ends the stream.
using PullItem = std::variant<CreateImageInfo, PullFailure>;

// Turns the body of a pull answer, fed in pieces as they arrive, into items:
// one per complete line, in order. Lines are separated by "\n"; blank lines are
// skipped; a record carrying `error`, or a line that does not decode, becomes a
// failure item, and nothing after a failure item is accepted. A line longer
// than the limit becomes a failure item as soon as it is seen to be.
class PullLines {
 public:
  // A progress record is a few hundred bytes: a line of 1 MiB is no record.
  static constexpr std::size_t default_line_limit = 1024 * 1024;

  explicit PullLines(std::size_t line_limit = default_line_limit);

  // The next bytes of the body; every line they complete becomes an item.
  void feed(std::string_view bytes) { records_.feed(bytes); }
  // The body has ended: a last line without its "\n" becomes an item.
  void finish() { records_.finish(); }
  // The oldest item not yet taken.
  [[nodiscard]] std::optional<PullItem> take();
  // A failure item has been made (taken or not): the stream is over.
  [[nodiscard]] bool failed() const noexcept { return records_.ended(); }

 private:
  RecordLines<PullItem> records_;
};

}  // namespace zarured::wire
