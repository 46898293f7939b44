#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace zarured::wire {

// A failed Docker Engine API request. what() is the whole description.
class DockerError : public std::runtime_error {
 public:
  // TooLarge: the answer went past one of the client's size limits.
  enum class Kind { InvalidAddress, Transport, Timeout, TooLarge, Status, Decode };
  DockerError(Kind kind, const std::string& what, std::optional<unsigned> status = std::nullopt)
      : std::runtime_error(what), kind_(kind), status_(status) {}
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The HTTP status, for Kind::Status.
  [[nodiscard]] std::optional<unsigned> status() const noexcept { return status_; }

 private:
  Kind kind_;
  std::optional<unsigned> status_;
};

}  // namespace zarured::wire
