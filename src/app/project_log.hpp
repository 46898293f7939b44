#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/log_pane.hpp"
#include "app/log_store.hpp"
#include "jobs/follow_logs.hpp"
#include "ui/painter.hpp"
#include "wire/log_line.hpp"

namespace zarured::app {

// A project's log follows this many of its containers at most: each stream holds a connection
// to the engine's guard, which serves 256 clients, and the window keeps room for the rest.
inline constexpr std::size_t max_project_log_streams = 32;

// One line of a project's log: its container's line as the daemon sent it, led by its time.
struct MergedLine {
  // Nanoseconds since 1970 by the daemon's clock; a line without a time it can read takes the one
  // before it in its stream, so that a stream's lines keep their order.
  std::int64_t time = 0;
  // Its service's place in ProjectLog::services; no_service for the log's own notice.
  static constexpr std::uint32_t no_service = static_cast<std::uint32_t>(-1);
  std::uint32_t service = no_service;
  // The bytes of the line's text that its time and the blank after it take.
  std::uint32_t time_length = 0;
  wire::LogLine line;
};

// The time at the start of a log line asked for with timestamps=1, "2024-01-02T03:04:05.123456789Z"
// (RFC 3339, any number of fraction digits, "Z" or an offset), in nanoseconds since 1970; and how
// many bytes it takes. Nothing for a text that does not start with one.
struct LogTime {
  std::int64_t time = 0;
  std::size_t length = 0;
};
[[nodiscard]] std::optional<LogTime> log_time(std::string_view text);

// The lines of a project's log that the window keeps, in the order of their times: within the
// bounds of a container's log (LogStore's), as a whole. Past either, the oldest go, and a notice
// line leads that says how many went.
class MergedLog {
 public:
  explicit MergedLog(std::size_t max_lines = LogStore::default_max_lines,
                     std::size_t max_bytes = LogStore::default_max_bytes);

  // Adds lines of one stream, in that stream's order and times, among those kept where their
  // times put them (a line whose time equals a kept one's goes after it). Lines that come in
  // time order cost in proportion to themselves; earlier ones in proportion to the lines after them.
  void add(std::vector<MergedLine>&& lines);

  // Lines shown: the notice, when lines were dropped, then the lines kept.
  [[nodiscard]] std::size_t size() const noexcept { return lines_.size() + (notice_ ? 1 : 0); }
  [[nodiscard]] const MergedLine& operator[](std::size_t i) const;
  [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_; }
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

 private:
  std::size_t max_lines_;
  std::size_t max_bytes_;
  std::deque<MergedLine> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<MergedLine> notice_;
};

// What one merged line takes of memory (wire::memory_bytes, with the line's own members).
[[nodiscard]] std::size_t memory_bytes(const MergedLine& line) noexcept;

// One stream of a project's log: a container's.
struct ProjectLogStream {
  std::string id;
  std::uint32_t service = 0;
  std::optional<LogFollow> follow;
  std::optional<jobs::LogEnd> ended;
  std::int64_t last_time = 0;
};

// A container whose log a project's log follows, and its service.
struct LogSource {
  std::string id;
  std::string service;
};

// The log in a project's pane: the merged lines of its containers, how the view shows them.
struct ProjectLog {
  std::string project;
  // The services in order of first appearance, and the colour of each (service_colour).
  std::vector<std::string> services;
  std::vector<std::uint32_t> colours;
  std::vector<ProjectLogStream> streams;
  // How many containers the project had when the log was opened (more than the streams when
  // there are more than max_project_log_streams).
  std::size_t containers = 0;
  std::uint64_t tail = log_tail;
  bool follow = true;
  // Whether each line shows its time.
  bool times = false;
  MergedLog lines;
  // What its streams have handed over and the window has not yet taken, all together.
  std::shared_ptr<jobs::LogBytesInFlight> in_flight = std::make_shared<jobs::LogBytesInFlight>(0);
};

// Opens the log of project `project` in `log`: the last `tail` lines of each source (at most
// max_project_log_streams of them, the first), asked with their times, then what comes. Drops
// what `log` held and closes its streams.
void open_project_log(std::optional<ProjectLog>& log, const Commands& commands, std::string project,
                      std::vector<LogSource> sources, std::uint64_t tail);

// Copies the lines the streams handed over into the merged lines and hands their blocks back to
// the streams' workers to be freed there; notes how each ended.
void take_project_log_lines(ProjectLog& log);

// "Following 32 of 40 containers." when the log follows fewer than the project has; else empty.
[[nodiscard]] std::string following_text(const ProjectLog& log);

// A line of the log as drawn: its service's name in its colour, its time when asked, its text.
struct DrawnLine {
  std::string text;
  std::vector<ui::StyledSpan> spans;
};
[[nodiscard]] DrawnLine drawn_line(const ProjectLog& log, std::size_t index);

// The lines shown, as drawn, one per line, each ended by a newline: what "Copy" puts on the clipboard.
[[nodiscard]] std::string project_log_text(const ProjectLog& log);

}  // namespace zarured::app
