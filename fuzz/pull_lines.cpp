// The framing of a pull's stream: the same body cut at random points must give the same
// items as in one piece, whatever the line limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "wire/pull_lines.hpp"

namespace {

using zarured::wire::CreateImageInfo;
using zarured::wire::PullFailure;
using zarured::wire::PullLines;

// Flattens an item to text so that whole runs compare with ==. Absent texts become "-" and absent
// counts -1: id "a1", status "Downloading" and detail 5 of 10 give "R:a1|Downloading|-|5/10".
std::string text_of(const zarured::wire::PullItem& item) {
  if (const auto* failure = std::get_if<PullFailure>(&item)) {
    return "F:" + failure->message;
  }
  const auto& info = std::get<CreateImageInfo>(item);
  std::string out = "R:" + info.id.value_or("-") + "|" + info.status.value_or("-") + "|" + info.progress.value_or("-");
  if (info.progressDetail) {
    out += "|" + std::to_string(info.progressDetail->current.value_or(-1)) + "/" +
           std::to_string(info.progressDetail->total.value_or(-1));
  }
  return out;
}

// Takes items until none is ready; what it returns is gone from the reader, so callers must
// collect it.
std::vector<std::string> drain(PullLines& lines) {
  std::vector<std::string> out;
  while (auto item = lines.take()) {
    out.push_back(text_of(*item));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto limit = input.ConsumeIntegralInRange<std::size_t>(1, 512);
  std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  for (auto& cut : cuts) {
    cut = input.ConsumeIntegral<std::uint16_t>();
  }
  const std::string body = input.ConsumeRemainingBytesAsString();

  PullLines whole(limit);
  whole.feed(body);
  whole.finish();
  const auto expected = drain(whole);

  PullLines pieces(limit);
  std::vector<std::string> got;
  std::size_t at = 0;
  for (auto cut : cuts) {
    // The remainder lies between 0 and the body's size, and the + 1 avoids dividing by zero for an
    // empty body. Cuts are not sorted, so one at or before the current position feeds nothing. For
    // 9 bytes, cuts 23, 2 and 8 become 3, 2 and 8, feeding 0 to 3, 3 to 8 and then the rest.
    cut = std::min(cut % (body.size() + 1), body.size());
    if (cut > at) {
      pieces.feed(std::string_view(body).substr(at, cut - at));
      at = cut;
    }
    // Items are taken between pieces, as the client takes them.
    for (auto& item : drain(pieces)) {
      got.push_back(std::move(item));
    }
  }
  pieces.feed(std::string_view(body).substr(at));
  // Comes before the last drain, so that anything the end of the stream adds is compared as well.
  pieces.finish();
  for (auto& item : drain(pieces)) {
    got.push_back(std::move(item));
  }

  if (got != expected || whole.failed() != pieces.failed()) {
    std::abort();
  }
  // At most one failure, and nothing after it.
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Only failures start with "F:", because text_of() puts "R:" before every record, whatever its
    // fields hold.
    if (got[i].starts_with("F:") && i + 1 != got.size()) {
      std::abort();
    }
  }
  return 0;
}
