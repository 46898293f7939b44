#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/channel.hpp"
#include "app/log_store.hpp"
#include "jobs/follow_logs.hpp"
#include "jobs/job.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "wire/log_line.hpp"

namespace zarured::app {

struct ZaruredApp;

// Lines of its log a container's pane asks for first: a screenful many times over, a moment to read.
inline constexpr std::uint64_t log_tail = 1'000;
// "Earlier" asks for this many times the lines asked for before ...
inline constexpr std::uint64_t earlier_factor = 10;
// ... up to this many: the pane keeps no more lines than that (LogStore::default_max_lines).
inline constexpr std::uint64_t max_log_tail = LogStore::default_max_lines;

// The open stream of a container's log (jobs::follow_logs): its updates come through a channel of
// their own, so that nothing of a stream closed before reaches the pane. Dropping it stops the
// stream.
class LogFollow {
 public:
  LogFollow(jobs::StopSource stop, Receiver<jobs::LogUpdate> updates)
      : stop_(std::move(stop)), updates_(std::move(updates)) {}
  LogFollow(const LogFollow&) = delete;
  LogFollow& operator=(const LogFollow&) = delete;
  ~LogFollow() { stop_.stop(); }

  // Every update that came, oldest first.
  [[nodiscard]] std::deque<jobs::LogUpdate> take() { return updates_.drain(); }

 private:
  jobs::StopSource stop_;
  Receiver<jobs::LogUpdate> updates_;
};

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

// Opens the log of container `id` in the pane, its last `tail` lines first, dropping what the pane
// held and closing the stream it had. The lines come as the window takes them (take_log_lines);
// each arrival asks `ui` for a frame.
void open_log(ZaruredApp& app, const ui::ContextRef& ui, std::string id, std::uint64_t tail);

// Moves what the stream handed over into the pane's lines; notes how it ended.
void take_log_lines(LogPane& pane);

// Closes the pane's log, its stream with it, and gives its memory back. Called at the start of
// every frame by drain_messages, for a log whose pane is no longer shown: another page, another
// container, or none selected.
void close_hidden_log(ZaruredApp& app);

// How many lines "Earlier" asks for after `tail`; `tail` itself at the bound.
[[nodiscard]] std::uint64_t earlier_tail(std::uint64_t tail);

// The lines shown as text, one per line, each ended by a newline: what "Copy" puts on the clipboard.
[[nodiscard]] std::string log_text(const LogStore& lines);

// How `line` is drawn: its colours (the palette's and 24-bit ones as they are, bold alone drawn
// as the text) and its marks set apart. Empty for a line of the text colour alone.
[[nodiscard]] std::vector<ui::StyledSpan> styled_spans(const wire::LogLine& line);

// What the pane says once its log has ended: "The container ended with exit code 0 at
// 2024-01-02T03:04:05Z.", "The container was removed.", "The log ended.", "The log failed: WORDS".
[[nodiscard]] std::string ended_words(const jobs::LogEnd& end);

}  // namespace zarured::app
