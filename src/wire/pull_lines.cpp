#include "wire/pull_lines.hpp"

#include <utility>
#include <variant>

#include "wire/docker_codec.hpp"
#include "wire/size_text.hpp"

namespace zarured::wire {

void PullLines::feed(std::string_view bytes) {
  if (failed_) {
    return;
  }
  if (!lines_.feed(bytes, [this](std::string_view text) {
        line(text);
        return !failed_;
      })) {
    too_long();
  }
}

void PullLines::finish() {
  if (!failed_) {
    lines_.finish([this](std::string_view text) { line(text); });
  }
}

std::optional<PullItem> PullLines::take() {
  if (items_.empty()) {
    return std::nullopt;
  }
  PullItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void PullLines::too_long() {
  items_.emplace_back(
      PullFailure{"invalid pull record: a line longer than the limit of " + size_text(lines_.line_limit())});
  failed_ = true;
}

void PullLines::line(std::string_view text) {
  // The daemon ends its lines with "\r\n"; a line of white space alone carries nothing.
  if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
    return;
  }
  auto decoded = decode_create_image_info(text);
  if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    items_.emplace_back(PullFailure{"invalid pull record: " + failure->message});
    failed_ = true;
    return;
  }
  auto& info = std::get<CreateImageInfo>(decoded);
  if (info.error) {
    items_.emplace_back(PullFailure{*info.error});
    failed_ = true;
    return;
  }
  items_.emplace_back(std::move(info));
}

}  // namespace zarured::wire
