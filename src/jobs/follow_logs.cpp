#include "jobs/follow_logs.hpp"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "wire/use_tuple.hpp"

namespace zarured::jobs {

namespace {

namespace asio = boost::asio;
using wire::use_tuple;

// The stream being followed, on the job's strand only.
struct LogFollowing {
  wire::LogStream stream;
  bool stopped = false;

  void stop() {
    stopped = true;
    stream.close();
  }
};

using InFlight = LogBytesInFlight;

// The lines as one batch, counted in `in_flight` until the batch is gone.
LogBatch batch_of(std::vector<wire::LogLine> lines, const std::shared_ptr<InFlight>& in_flight) {
  std::size_t bytes = sizeof(wire::LogLine) * (lines.capacity() - lines.size());
  for (const auto& line : lines) {
    bytes += wire::memory_bytes(line);
  }
  in_flight->fetch_add(bytes);
  return LogBatch{std::move(lines), LogShare(in_flight, bytes)};
}

LogEnd failed(const wire::DockerError& e) {
  LogEnd end;
  end.kind = e.status() == 404U ? LogEnd::Kind::Removed : LogEnd::Kind::Failed;
  end.words = e.what();
  return end;
}

// How the log ended, by what the daemon says of the container now.
LogEnd ended_as(const wire::ContainerInspect& inspected) {
  LogEnd end;
  if (inspected.State && !inspected.State->Running.value_or(false)) {
    end.kind = LogEnd::Kind::ContainerEnded;
    end.exit_code = inspected.State->ExitCode;
    end.finished_at = inspected.State->FinishedAt.value_or("");
  }
  return end;
}

}  // namespace

Job follow_logs(wire::DockerClient docker, std::string id, std::uint64_t tail, StopSource stop,
                ResultCallback<LogUpdate> done) {
  LogRequest request;
  request.tail = tail;
  return follow_logs(std::move(docker), std::move(id), std::move(request), std::move(stop), std::move(done));
}

Job follow_logs(wire::DockerClient docker, std::string id, LogRequest request, StopSource stop,
                ResultCallback<LogUpdate> done) {
  if (stop.stopped()) {
    co_return;
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto following = std::make_shared<LogFollowing>();
  // The stop comes from the window: the stream is closed on the job's strand.
  const StopOnStrand closed_on_stop(stop, executor, following, [](LogFollowing& alive) { alive.stop(); });
  const auto end = [&](LogEnd how) {
    if (!stop.stopped()) {
      done(LogUpdate{std::move(how)});
    }
  };

  // The tail is asked for at once; whether the container has a TTY, which decides how its log is
  // framed, alongside. The stream has no time limit while the container runs.
  // Both are awaited to their ends, neither cancelling the other: had one failing cancelled
  // the other, the cancelled one's "operation canceled" could stand for the failure.
  wire::LogOptions options{.tty = false, .tail = request.tail, .follow = true, .timestamps = request.timestamps};
  auto [order, inspect_failure, inspected, logs_failure, opened] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, docker.inspect_container(id), asio::deferred),
          asio::co_spawn(executor, docker.container_logs(id, std::move(options)), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  static_cast<void>(order);
  std::optional<wire::DockerError> failure;
  // A container removed before fails both: the inspect's failure tells it first.
  if (const std::exception_ptr first = inspect_failure ? inspect_failure : logs_failure) {
    try {
      std::rethrow_exception(first);
    } catch (const wire::DockerError& e) {
      failure = e;
    }
  } else {
    const bool tty = inspected.Config && inspected.Config->Tty.value_or(false);
    if (wire::LogFramer* framer = opened.framer()) {
      framer->frame_as(tty);
    }
    following->stream = std::move(opened);
  }
  if (failure) {
    end(failed(*failure));
    co_return;
  }
  if (following->stopped || stop.stopped()) {
    // Stopped while the stream was being opened: the stop found nothing to close.
    following->stream.close();
    co_return;
  }

  const auto in_flight = request.in_flight ? request.in_flight : std::make_shared<InFlight>(0);
  asio::steady_timer backlog(executor);
  for (;;) {
    // The window has not taken what it was handed: the daemon waits meanwhile.
    while (in_flight->load() > max_log_bytes_in_flight && !following->stopped) {
      backlog.expires_after(log_backlog_poll);
      co_await backlog.async_wait(use_tuple);
    }
    std::optional<std::vector<wire::LogLine>> lines;
    try {
      lines = co_await following->stream.next();
    } catch (const wire::DockerError& e) {
      end(failed(e));
      co_return;
    }
    if (following->stopped || stop.stopped()) {
      co_return;
    }
    if (!lines) {
      break;
    }
    done(LogUpdate{batch_of(std::move(*lines), in_flight)});
  }

  // The daemon ends the stream once the container has ended: say how it ended.
  try {
    const wire::ContainerInspect after = co_await docker.inspect_container(id);
    end(ended_as(after));
  } catch (const wire::DockerError& e) {
    end(failed(e));
  }
}

}  // namespace zarured::jobs
