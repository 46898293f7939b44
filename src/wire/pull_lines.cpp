#include "wire/pull_lines.hpp"

#include <utility>
#include <variant>

#include "wire/docker_codec.hpp"
#include "wire/size_text.hpp"

namespace zarured::wire {

void PullLines::feed(std::string_view bytes) {
  while (!failed_) {
    const auto end = bytes.find('\n');
    // The line so far, this piece's part included, must stay within the limit.
    const std::size_t part = end == std::string_view::npos ? bytes.size() : end;
    if (part > line_limit_ - partial_.size()) {
      too_long();
      return;
    }
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      // The usual case: the whole line is in this piece, no copy needed.
      line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void PullLines::finish() {
  if (!failed_) {
    line(partial_);
  }
  partial_.clear();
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
  items_.emplace_back(PullFailure{"invalid pull record: a line longer than the limit of " + size_text(line_limit_)});
  failed_ = true;
  partial_.clear();
  partial_.shrink_to_fit();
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
