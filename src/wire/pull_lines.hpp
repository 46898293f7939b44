#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "wire/docker_client.hpp"
#include "wire/line_splitter.hpp"

namespace zarured::wire {

// Turns the body of a pull answer, fed in pieces as they arrive, into items:
// one per complete line, in order. Lines are separated by "\n"; blank lines are
// skipped; a record carrying `error`, or a line that does not decode, becomes a
// failure item, and nothing after a failure item is accepted. A line longer
// than the limit becomes a failure item as soon as it is seen to be.
class PullLines {
 public:
  // A progress record is a few hundred bytes: a line of 1 MiB is no record.
  static constexpr std::size_t default_line_limit = 1024 * 1024;

  explicit PullLines(std::size_t line_limit = default_line_limit) : lines_(line_limit) {}

  // The next bytes of the body; every line they complete becomes an item.
  void feed(std::string_view bytes);
  // The body has ended: a last line without its "\n" becomes an item.
  void finish();
  // The oldest item not yet taken.
  [[nodiscard]] std::optional<PullItem> take();
  // A failure item has been made (taken or not): the stream is over.
  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  void line(std::string_view text);
  void too_long();

  LineSplitter lines_;
  std::deque<PullItem> items_;
  bool failed_ = false;
};

}  // namespace zarured::wire
