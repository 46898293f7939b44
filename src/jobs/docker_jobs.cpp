#include "jobs/docker_jobs.hpp"

#include <limits>
#include <utility>
#include <variant>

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
