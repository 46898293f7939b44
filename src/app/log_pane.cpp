#include "app/log_pane.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/free_memory.hpp"

namespace zarured::app {

void open_log(std::optional<LogPane>& log, const Commands& commands, std::string id, std::uint64_t tail) {
  // The stream before goes first: its lines must not mix with the new ones.
  log.reset();
  LogPane& pane = log.emplace();
  pane.stream.emplace(commands.follow_log(id, tail));
  // The blocks it drops go back to the log job's worker to be freed.
  pane.lines.drop_into([returns = pane.stream->returns()](LogBlock&& block) { returns->put(std::move(block)); });
  pane.id = std::move(id);
  pane.tail = tail;
}

void take_log_lines(LogPane& pane) {
  if (!pane.stream) {
    return;
  }
  LogMailbox::Taken taken = pane.stream->take();
  for (LogBlock& block : taken.blocks) {
    pane.lines.append(std::move(block));
  }
  if (taken.end) {
    pane.ended = std::move(taken.end);
  }
  if (pane.ended) {
    pane.stream.reset();
  }
}

void close_log(std::optional<LogPane>& log) {
  if (!log) {
    return;
  }
  log.reset();
  // Up to the store's bound of lines is gone: its memory goes back to the system.
  platform::release_free_memory();
}

std::uint64_t earlier_tail(std::uint64_t tail) {
  return tail >= max_log_tail / earlier_factor ? max_log_tail : tail * earlier_factor;
}

std::string log_text(const LogStore& lines) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    size += lines[i].text.size() + 1;
  }
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i].text;
    text += '\n';
  }
  return text;
}

std::string ended_words(const jobs::LogEnd& end) {
  switch (end.kind) {
    case jobs::LogEnd::Kind::ContainerEnded: {
      std::string words = "The container ended";
      if (end.exit_code) {
        words += " with exit code " + std::to_string(*end.exit_code);
      }
      if (!end.finished_at.empty()) {
        words += " at " + end.finished_at;
      }
      return words + ".";
    }
    case jobs::LogEnd::Kind::Removed:
      return "The container was removed.";
    case jobs::LogEnd::Kind::Failed:
      return "The log failed: " + end.words;
    case jobs::LogEnd::Kind::StreamEnded:
      break;
  }
  return "The log ended.";
}

}  // namespace zarured::app
