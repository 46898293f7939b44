#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/channel.hpp"
#include "app/commands.hpp"
#include "app/log_store.hpp"
#include "jobs/follow_logs.hpp"
#include "jobs/job.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "wire/log_line.hpp"

namespace zarured::app {

// Lines of its log a container's pane asks for first: a screenful many times over, a moment to read.
inline constexpr std::uint64_t log_tail = 1'000;
// "Earlier" asks for this many times the lines asked for before ...
inline constexpr std::uint64_t earlier_factor = 10;
// ... up to this many: the pane keeps no more lines than that (LogStore::default_max_lines).
inline constexpr std::uint64_t max_log_tail = LogStore::default_max_lines;

// The log in the selected container's pane: the lines kept, how the view shows them and how the
// stream ended. It goes when the pane does.
struct LogPane {
  // The container whose log it is, and how many of its last lines were asked for.
  std::string id;
  std::uint64_t tail = log_tail;
  LogStore lines;
  // Whether the view sticks to the end.
  bool follow = true;
  // How the stream ended, once it has.
  std::optional<jobs::LogEnd> ended;
  // Open until the stream ends or the pane goes.
  std::optional<LogFollow> stream;
  // The log ended, and a list since says the container runs again: the pane opens it anew.
  bool open_again = false;
};

// Opens the log of container `id` in the pane `log`, its last `tail` lines first, dropping what
// the pane held and closing the stream it had. The lines come as the window takes them
// (take_log_lines); each arrival asks for a frame.
void open_log(std::optional<LogPane>& log, const Commands& commands, std::string id, std::uint64_t tail);

// Moves what the stream handed over into the pane's lines, block by block as it was made (no
// line is touched); notes how it ended.
void take_log_lines(LogPane& pane);

// Closes the pane's log, its stream with it, and gives its memory back.
void close_log(std::optional<LogPane>& log);

// How many lines "Earlier" asks for after `tail`; `tail` itself at the bound.
[[nodiscard]] std::uint64_t earlier_tail(std::uint64_t tail);

// The lines shown as text, one per line, each ended by a newline: what "Copy" puts on the clipboard.
[[nodiscard]] std::string log_text(const LogStore& lines);

// What the pane says once its log has ended: "The container ended with exit code 0 at
// 2024-01-02T03:04:05Z.", "The container was removed.", "The log ended.", "The log failed: WORDS".
[[nodiscard]] std::string ended_words(const jobs::LogEnd& end);

}  // namespace zarured::app
