#include "jobs/docker_jobs.hpp"

#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "platform/output.hpp"

namespace zarured::jobs {

namespace {

// Sums saturate instead of overflowing: counts come from outside.
std::int64_t add(std::int64_t a, std::int64_t b) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  if (b > 0 && a > max - b) {
    return max;
  }
  if (b < 0 && a < min - b) {
    return min;
  }
  return a + b;
}

}  // namespace

std::optional<Progress> DownloadTable::apply(const wire::CreateImageInfo& record) {
  if (!record.id || !record.status) {
    return std::nullopt;
  }
  const std::string& status = *record.status;
  if (status == "Downloading") {
    Progress layer;
    if (record.progressDetail) {
      layer.current = record.progressDetail->current.value_or(0);
      layer.total = record.progressDetail->total.value_or(0);
    }
    layers_.insert_or_assign(*record.id, layer);
  } else if (status == "Download complete") {
    if (auto found = layers_.find(*record.id); found != layers_.end()) {
      found->second.current = found->second.total;
    }
  }
  return sums();
}

Progress DownloadTable::complete() {
  for (auto& [id, layer] : layers_) {
    layer.current = layer.total;
  }
  return sums();
}

Progress DownloadTable::sums() const {
  Progress sums;
  for (const auto& [id, layer] : layers_) {
    sums.current = add(sums.current, layer.current);
    sums.total = add(sums.total, layer.total);
  }
  return sums;
}

Job get_image_list(wire::DockerClient docker, ResultCallback<std::vector<wire::ImageSummary>> done) {
  std::vector<wire::ImageSummary> images;
  try {
    images = co_await docker.list_images();
  } catch (const wire::DockerError&) {
    // The page keeps its list; the user asks again with the button.
    co_return;
  }
  done(std::move(images));
}

Job get_container_list(wire::DockerClient docker, ResultCallback<std::vector<wire::ContainerSummary>> done) {
  std::vector<wire::ContainerSummary> containers;
  try {
    containers = co_await docker.list_containers();
  } catch (const wire::DockerError&) {
    // The page keeps its list; the user asks again with the button.
    co_return;
  }
  done(std::move(containers));
}

// The callback lives in the coroutine frame until the job ends, like every job's, and is never called.
Job run_container(wire::DockerClient docker, std::string image,
                  [[maybe_unused]] ResultCallback<NoResult> unused) {
  const std::string name = boost::uuids::to_string(boost::uuids::random_generator()());
  platform::progress_line("Run container: " + name);
  (void)co_await docker.create_container(name, std::move(image));
  // The start goes by the name given at creation; the create answer's Id is not needed.
  co_await docker.start_container(name);
}

Job stop_container(wire::DockerClient docker, std::string id, [[maybe_unused]] ResultCallback<NoResult> unused) {
  co_await docker.stop_container(std::move(id));
}

namespace {

namespace asio = boost::asio;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// What the two halves of follow_events share, on the job's strand only.
struct Following {
  explicit Following(const asio::any_io_executor& executor)
      : wake(executor, std::chrono::steady_clock::time_point::max()) {}

  wire::EventStream stream;
  // Cancelled to wake the refresher: an event came, or the stream ended.
  asio::steady_timer wake;
  bool pending = false;
  bool ended = false;

  void end() {
    ended = true;
    stream.close();
    wake.cancel();
  }
};

// Reads events until the stream ends or is closed; each marks the list stale.
asio::awaitable<void> read_events(std::shared_ptr<Following> following) {
  try {
    while (!following->ended && co_await following->stream.next()) {
      following->pending = true;
      following->wake.cancel();
    }
  } catch (const wire::DockerError&) {
    // A broken stream ends the following, as a failed list request ends a list job.
  }
  following->end();
}

// Clears the stop action when the job ends, whichever way.
class StopActionCleared {
 public:
  explicit StopActionCleared(StopSource stop) : stop_(std::move(stop)) {}
  StopActionCleared(const StopActionCleared&) = delete;
  StopActionCleared& operator=(const StopActionCleared&) = delete;
  ~StopActionCleared() { stop_.on_stop({}); }

 private:
  StopSource stop_;
};

}  // namespace

Job follow_events(wire::DockerClient docker, StopSource stop, std::function<Job()> refresh) {
  if (stop.stopped()) {
    co_return;
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto following = std::make_shared<Following>(executor);
  const StopActionCleared cleared{stop};
  // stop() comes from the UI thread: the stream is closed on this job's strand.
  stop.on_stop([executor, weak = std::weak_ptr<Following>(following)] {
    asio::post(executor, [weak] {
      if (const auto alive = weak.lock()) {
        alive->end();
      }
    });
  });
  try {
    wire::EventStream opened = co_await docker.events();
    following->stream = std::move(opened);
  } catch (const wire::DockerError&) {
    co_return;
  }
  if (following->ended) {
    co_return;
  }
  asio::co_spawn(executor, read_events(following), [](const std::exception_ptr& failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        write_diagnostic(e.what());
      }
    }
  });

  // The stream is open: a list taken now misses nothing.
  following->pending = true;
  asio::steady_timer gap(executor);
  auto last_start = std::chrono::steady_clock::time_point::min();
  while (!following->ended) {
    if (!following->pending) {
      following->wake.expires_at(std::chrono::steady_clock::time_point::max());
      co_await following->wake.async_wait(use_tuple);
      continue;
    }
    if (const auto now = std::chrono::steady_clock::now(); last_start != std::chrono::steady_clock::time_point::min() &&
                                                          now < last_start + refresh_gap) {
      gap.expires_at(last_start + refresh_gap);
      co_await gap.async_wait(use_tuple);
      continue;
    }
    following->pending = false;
    last_start = std::chrono::steady_clock::now();
    try {
      co_await refresh();
    } catch (...) {
      following->end();
      throw;
    }
  }
}

Job do_req(wire::DockerClient docker, ResultCallback<Progress> done) {
  DownloadTable table;
  // A named value, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  wire::CreateImageOptions options{.fromImage = "nextcloud", .fromSrc = "", .repo = "", .tag = "latest", .platform = ""};
  auto pull = co_await docker.create_image(std::move(options));
  for (;;) {
    auto item = co_await pull.next();
    if (!item) {
      // The daemon may pass on only the latest progress of a layer to a slow reader, so a
      // finished pull may lack some "Download complete": the end of the stream says it.
      done(table.complete());
      co_return;
    }
    if (const auto* failure = std::get_if<wire::PullFailure>(&*item)) {
      throw JobFailure(failure->message);
    }
    if (auto sums = table.apply(std::get<wire::CreateImageInfo>(*item))) {
      done(*sums);
    }
  }
}

}  // namespace zarured::jobs
