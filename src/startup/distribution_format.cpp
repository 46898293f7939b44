/*
 * Asks the zarured distribution through wsl for its release file and turns the answer into a
 * format number. The run's status is judged first, then the output's length, and only then is the
 * text parsed.
 */
#include "startup/distribution_format.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "platform/bounded_run.hpp"
#include "platform/output.hpp"

namespace zarured::startup {

namespace {

// The highest format a release file may name: four digits are plenty for the program's life.
constexpr int highest_format = 9999;

}  // namespace

std::optional<int> read_release_text(std::string_view text) {
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  int format = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), format);
  // from_chars stops at the first character it cannot use, so `end` must reach the end of the
  // text: "2\r\n" gives 2, "2\n\n" gives nothing, and "0" and "10000" fail the range.
  if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc{} ||
      end != text.data() + text.size() || format < 1 || format > highest_format) {
    return std::nullopt;
  }
  return format;
}

std::optional<int> read_distribution_format() {
  platform::progress_line("Check zarured release");
  // Asking for one byte over the limit lets 65 bytes tell an overlong file from one of exactly 64.
  const platform::BoundedOutcome outcome =
      platform::run_bounded("wsl", {"-d", "zarured", "cat", "/etc/zarured-release"},
                            platform::BoundedCommand{.input_file = "",
                                                     .output_limit = release_read_limit + 1,
                                                     .time_limit = release_read_time_limit});
  if (!outcome.status) {
    return std::nullopt;
  }
  if (*outcome.status != 0) {
    return unmarked_format;
  }
  // More than the limit: cut short, so not read.
  if (outcome.output.size() > release_read_limit) {
    return std::nullopt;
  }
  return read_release_text(outcome.output);
}

}  // namespace zarured::startup
