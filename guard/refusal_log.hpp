#pragma once

// The guard's log of refusals: one line each, in a file of bounded size.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/request_check.hpp"

namespace zarured::guard {

class RefusalLog {
 public:
  // Appends to `path` (created with mode 0640). Once a line would take the file past
  // `max_bytes`, the file is renamed to PATH.1 (replacing the one there) and begun
  // anew, so that the two together stay under twice `max_bytes`.
  RefusalLog(std::string path, std::uint64_t max_bytes);
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;
  ~RefusalLog();

  // Why the file could not be opened, or empty; without a file, lines are dropped.
  [[nodiscard]] const std::string& open_error() const noexcept { return open_error_; }

  // Appends `line` and a line feed in one write.
  void write(std::string_view line) noexcept;

 private:
  void open(bool truncate) noexcept;

  std::string path_;
  std::uint64_t max_bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string open_error_;
};

// The line for a refusal: UTC time, the client's address, the status, the request
// line as far as it was read (bytes outside printable ASCII escaped as \xNN, long
// targets cut) and the message.
[[nodiscard]] std::string refusal_line(std::chrono::system_clock::time_point when, std::string_view client,
                                       const Refusal& refusal, std::string_view method, std::string_view target);

}  // namespace zarured::guard
