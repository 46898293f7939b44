#pragma once

// The daemon's streamed answers: for each, a framer that turns the body's bytes into items
// (streamed_body.hpp) and the stream that reads with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/docker_codec.hpp"
#include "wire/docker_error.hpp"
#include "wire/docker_records.hpp"
#include "wire/log_line.hpp"
#include "wire/log_reader.hpp"
#include "wire/pull_lines.hpp"
#include "wire/record_lines.hpp"
#include "wire/streamed_body.hpp"

namespace zarured::wire {

// A pull's records, one to a line (PullLines). Every failure is an item, the last one: a record
// that carries `error`, a line that does not decode or is too long, a connection that fails, and
// a request that failed before its stream began.
class PullFramer {
 public:
  using Item = PullItem;
  // Pull records are a few hundred bytes: a read of 16 KiB holds many.
  static constexpr std::size_t chunk_bytes = 16 * 1024;
  // The daemon reports progress every few seconds, even while it extracts: a pull that is
  // silent longer than the idle limit has stalled.
  static constexpr bool idle_limited = true;

  explicit PullFramer(std::size_t line_limit) : lines_(line_limit) {}
  // The stream of a request that failed: this one failure.
  explicit PullFramer(PullFailure failure) : failure_(std::move(failure)) {}

  void feed(std::string_view bytes) { lines_.feed(bytes); }
  void finish() { lines_.finish(); }
  void fail(const DockerError& error) { failure_ = PullFailure{error.what()}; }
  [[nodiscard]] std::optional<Item> take();
  [[nodiscard]] std::optional<DockerError> take_failure() { return std::nullopt; }
  [[nodiscard]] bool ended() const noexcept { return lines_.failed(); }

 private:
  PullLines lines_;
  std::optional<PullFailure> failure_;
};

// A stream of JSON records, one to a line (RecordLines): the event stream, a container's stats.
// A line too long fails as TooLarge, one that is no record as Decode, a failed connection as it
// failed.
template <class Record, bool IdleLimited>
class RecordLineFramer {
 public:
  using Item = Record;
  // Records are a few hundred bytes to a few KiB: a read of 16 KiB holds several.
  static constexpr std::size_t chunk_bytes = 16 * 1024;
  static constexpr bool idle_limited = IdleLimited;

  // `what` names a record in failures ("invalid WHAT: ...").
  RecordLineFramer(std::size_t line_limit, std::string what, typename RecordLines<Record>::Decode decode)
      : lines_(line_limit, std::move(what), decode) {}

  void feed(std::string_view bytes) { lines_.feed(bytes); }
  void finish() { lines_.finish(); }
  void fail(const DockerError& error) { failure_ = error; }
  [[nodiscard]] std::optional<Item> take() { return lines_.take(); }
  [[nodiscard]] std::optional<DockerError> take_failure() {
    if (failure_) {
      return std::exchange(failure_, std::nullopt);
    }
    if (auto failure = lines_.take_failure()) {
      return DockerError(failure->kind == LineFailure::Kind::TooLong ? DockerError::Kind::TooLarge
                                                                     : DockerError::Kind::Decode,
                         failure->words);
    }
    return std::nullopt;
  }
  [[nodiscard]] bool ended() const noexcept { return lines_.ended(); }

 private:
  RecordLines<Record> lines_;
  std::optional<DockerError> failure_;
};

// The daemon is silent while nothing happens, for hours if need be: no idle limit.
using EventFramer = RecordLineFramer<EventMessage, false>;
// The daemon sends a sample about once a second, for a container that is not running too: a
// stream silent longer than the idle limit has stalled.
using StatsFramer = RecordLineFramer<ContainerStats, true>;

// A container's log turned into display lines (LogReader): an item is the lines one read
// completes, at least one.
class LogFramer {
 public:
  using Item = std::vector<LogLine>;
  // A busy container's log comes in large reads: fewer, larger batches.
  static constexpr std::size_t chunk_bytes = 64 * 1024;
  // A running container may rightly be silent for hours.
  static constexpr bool idle_limited = false;

  // What one item gathers at most of the bytes that had arrived by the end of its read: a long
  // log's last lines in one batch (1,000 lines of some 200 bytes), and a flood's lines in batches
  // no larger than a few frames take.
  static constexpr std::size_t gather_bytes = 256 * 1024;

  LogFramer(bool tty, std::size_t line_limit) : reader_(tty, line_limit) {}

  // Reads the body as a log with (or without) a TTY after all: for a request sent before the
  // container's TTY flag was known. Only before the first bytes.
  void frame_as(bool tty) { reader_ = LogReader(tty, reader_.line_limit()); }

  void feed(std::string_view bytes);
  // A last line without its "\n" is handed out too.
  void finish();
  // What arrived of the last lines is shown before the failure.
  void fail(const DockerError& error);
  [[nodiscard]] std::optional<Item> take();
  // A body that is no log stream is Decode; a failed connection as it failed.
  [[nodiscard]] std::optional<DockerError> take_failure();
  [[nodiscard]] bool ended() const noexcept { return ended_; }

 private:
  LogReader reader_;
  std::vector<LogLine> lines_;
  std::optional<DockerError> failure_;
  bool ended_ = false;
};

// The streamed answer to a pull, read record by record as it arrives: the next item as soon as
// its line is complete, a failure item always the last item (next() never throws).
using ImagePull = StreamedBody<PullFramer>;

// The daemon's event stream, read event by event as it arrives. It stays open until the
// daemon ends it or it is closed; it has no time limit, since the daemon is silent while
// nothing happens. next() throws DockerError when the connection fails, or a line is longer
// than its limit or is no event; the stream has ended then.
using EventStream = StreamedBody<EventFramer>;

// A container's log as the daemon streams it, turned into display lines as they arrive
// (LogReader). With follow it stays open while the container runs, and has no time limit
// then: a running container may rightly be silent for hours. The daemon ends it about a
// second after the container has ended. next() gives the lines that the next read completes
// (at least one; at the end, the last line without its "\n") with those of the bytes that had
// arrived by its end (up to LogFramer::gather_bytes); it throws DockerError when the
// connection fails or the body is no log stream, after the lines that came before (when the
// connection fails, a last line without its "\n" among them).
using LogStream = StreamedBody<LogFramer>;

// A container's stats, read sample by sample as they arrive, about one a second. next() throws
// DockerError when the connection fails or goes quiet past the idle limit, or a line is longer
// than its limit or is no sample; the stream has ended then.
using StatsStream = StreamedBody<StatsFramer>;

extern template class StreamedBody<PullFramer>;
extern template class StreamedBody<EventFramer>;
extern template class StreamedBody<LogFramer>;
extern template class StreamedBody<StatsFramer>;

}  // namespace zarured::wire
