/*
 * Adapts the generic line reader to pull answers: a line is decoded into a progress record or a
 * failure, and taking hands out queued items first, then the reader's own failure as the last
 * item.
 */
#include "wire/pull_lines.hpp"

#include <utility>

#include "wire/docker_codec.hpp"

namespace zarured::wire {

namespace {

// A record that carries `error` is the failure that ends the pull.
Decoded<PullItem> decode_pull_item(std::string_view line) {
  auto decoded = decode_create_image_info(line);
  if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
    return std::move(*failure);
  }
  auto& info = std::get<CreateImageInfo>(decoded);
  if (info.error) {
    return PullItem{PullFailure{*info.error}};
  }
  return PullItem{std::move(info)};
}

bool is_failure(const PullItem& item) { return std::holds_alternative<PullFailure>(item); }

}  // namespace

PullLines::PullLines(std::size_t line_limit) : records_(line_limit, "pull record", decode_pull_item, is_failure) {}

std::optional<PullItem> PullLines::take() {
  if (auto item = records_.take()) {
    return item;
  }
  // Yields nothing while records are queued, and the failure just once, so later calls return no
  // item.
  if (auto failure = records_.take_failure()) {
    return PullItem{PullFailure{std::move(failure->words)}};
  }
  return std::nullopt;
}

}  // namespace zarured::wire
