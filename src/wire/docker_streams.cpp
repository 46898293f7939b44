/*
 * Hands out what the pull and log framers have gathered, and instantiates the four streams. Log
 * lines and a failure are kept apart, and take() must empty the lines before take_failure()
 * reports.
 */
#include "wire/docker_streams.hpp"

#include <utility>

#include "wire/streamed_source.hpp"

namespace zarured::wire {

std::optional<PullItem> PullFramer::take() {
  if (failure_) {
    PullItem item{std::move(*failure_)};
    // Moving from the optional leaves it engaged; without the reset the failure would be handed
    // out again.
    failure_.reset();
    return item;
  }
  return lines_.take();
}

void LogFramer::feed(std::string_view bytes) {
  if (!reader_.feed(bytes, lines_)) {
    failure_ = DockerError(DockerError::Kind::Decode, reader_.failure());
    ended_ = true;
  }
}

void LogFramer::finish() {
  reader_.finish(lines_);
  ended_ = true;
}

void LogFramer::fail(const DockerError& error) {
  failure_ = error;
  reader_.finish(lines_);
  ended_ = true;
}

std::optional<std::vector<LogLine>> LogFramer::take() {
  if (lines_.empty()) {
    return std::nullopt;
  }
  return std::exchange(lines_, {});
}

std::optional<DockerError> LogFramer::take_failure() {
  // An empty result here can also mean that lines still wait.
  if (!lines_.empty()) {
    return std::nullopt;
  }
  return std::exchange(failure_, std::nullopt);
}

template class StreamedBody<PullFramer>;
template class StreamedBody<EventFramer>;
template class StreamedBody<LogFramer>;
template class StreamedBody<StatsFramer>;

}  // namespace zarured::wire
