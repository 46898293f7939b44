#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/job.hpp"
#include "wire/docker_client.hpp"
#include "wire/log_line.hpp"

namespace zarured::jobs {

// Lines a log job has handed over and that are not yet let go of (by wire::memory_bytes): past
// this it reads no more, and the daemon waits, until the window has taken some. However fast a
// container writes, what waits between the job and the window stays this small.
inline constexpr std::size_t max_log_bytes_in_flight = 8 * 1024 * 1024;
// How often a log job that waits for the window looks again.
inline constexpr std::chrono::milliseconds log_backlog_poll{10};

// A batch's share of max_log_bytes_in_flight, held until it goes. Shares merge: what holds the
// lines of many batches holds one share, let go of at once.
class LogShare {
 public:
  LogShare() = default;
  LogShare(std::shared_ptr<std::atomic<std::size_t>> in_flight, std::size_t bytes) noexcept
      : in_flight_(std::move(in_flight)), bytes_(bytes) {}
  LogShare(LogShare&& other) noexcept
      : in_flight_(std::move(other.in_flight_)), bytes_(std::exchange(other.bytes_, 0)) {}
  LogShare& operator=(LogShare&& other) noexcept {
    if (this != &other) {
      release();
      in_flight_ = std::move(other.in_flight_);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  LogShare(const LogShare&) = delete;
  LogShare& operator=(const LogShare&) = delete;
  ~LogShare() { release(); }

  // Takes `other`'s share over: both go when this one does.
  void absorb(LogShare&& other) noexcept {
    if (!in_flight_) {
      in_flight_ = std::move(other.in_flight_);
    }
    other.in_flight_.reset();
    bytes_ += std::exchange(other.bytes_, 0);
  }
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

 private:
  void release() noexcept {
    if (in_flight_ && bytes_ > 0) {
      in_flight_->fetch_sub(bytes_);
    }
    bytes_ = 0;
  }

  std::shared_ptr<std::atomic<std::size_t>> in_flight_;
  std::size_t bytes_ = 0;
};

// The lines one read of a container's log completed, in order.
struct LogBatch {
  std::vector<wire::LogLine> lines;
  // Holds the batch's share of max_log_bytes_in_flight until the batch (the message that
  // carries it) is gone, or whatever absorbed the share; taking the lines out of it does not
  // let go of it.
  LogShare in_flight;
};

// How the following of a log ended; nothing is sent after a stop.
struct LogEnd {
  enum class Kind {
    // The container is no longer running (the daemon ends the stream about a second after).
    ContainerEnded,
    // The stream ended while the container still runs (its log driver gave up, say).
    StreamEnded,
    // The container is gone: removed while its log was followed, or before.
    Removed,
    // A request failed or the stream broke.
    Failed,
  };
  Kind kind = Kind::StreamEnded;
  // ContainerEnded: as the daemon reports them (FinishedAt in RFC 3339).
  std::optional<std::int64_t> exit_code;
  std::string finished_at;
  // Removed and Failed: the client's words.
  std::string words;

  friend bool operator==(const LogEnd&, const LogEnd&) = default;
};

// What follow_logs hands the window: batches of lines as they come, then at most one LogEnd.
using LogUpdate = std::variant<LogBatch, LogEnd>;

// Follows the log of container `id` until `stop` is called or the log ends: asks the daemon
// for its last `tail` lines and all it writes after (GET /containers/ID/logs, follow) and,
// alongside, whether the container has a TTY (GET /containers/ID/json), which decides how the
// body is read; hands `done` the lines each read completes (with those of reads whose bytes have
// already arrived) as one batch, turned into display lines on the job's worker. When the stream
// ends it asks again and tells how (LogEnd); a failed request or a broken stream is a LogEnd
// too, with the client's words. The stream waits without a time limit while the container runs
// silent; every request has its time limit. After `stop` nothing more is sent.
[[nodiscard]] Job follow_logs(wire::DockerClient docker, std::string id, std::uint64_t tail, StopSource stop,
                              ResultCallback<LogUpdate> done);

// Bytes of lines handed over and not yet let go of, shared by the streams of one view.
using LogBytesInFlight = std::atomic<std::size_t>;

// What a log stream asks for besides the container.
struct LogRequest {
  std::uint64_t tail = 1000;
  // Each line led by the daemon's time of it (wire::LogOptions::timestamps).
  bool timestamps = false;
  // The count of bytes in flight, within max_log_bytes_in_flight: shared by the streams of a
  // merged log, so that the bound holds for them all together. None: the stream's own.
  std::shared_ptr<LogBytesInFlight> in_flight;
};

// The same, as `request` says.
[[nodiscard]] Job follow_logs(wire::DockerClient docker, std::string id, LogRequest request, StopSource stop,
                              ResultCallback<LogUpdate> done);

}  // namespace zarured::jobs
