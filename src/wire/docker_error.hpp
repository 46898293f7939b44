#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zarured::wire {

// A failed Docker Engine API request. what() is the whole description.
class DockerError : public std::runtime_error {
 public:
  // TooLarge: the answer went past one of the client's size limits.
  enum class Kind { InvalidAddress, Transport, Timeout, TooLarge, Status, Decode };
  DockerError(Kind kind, const std::string& what, std::optional<unsigned> status = std::nullopt)
      : std::runtime_error(what), kind_(kind), status_(status), cause_(what) {}
  // `cause`: what went wrong alone, without the request or the daemon's address.
  DockerError(Kind kind, const std::string& what, std::string cause)
      : std::runtime_error(what), kind_(kind), cause_(std::move(cause)) {}
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The HTTP status, for Kind::Status.
  [[nodiscard]] std::optional<unsigned> status() const noexcept { return status_; }
  // What went wrong in a few words, for a line that names the daemon's address itself: the
  // system's words for a connection that failed ("Connection refused"), "no answer within 5 s"
  // for a time limit; else the whole description.
  [[nodiscard]] const std::string& cause() const noexcept { return cause_; }

 private:
  Kind kind_;
  std::optional<unsigned> status_;
  std::string cause_;
};

}  // namespace zarured::wire
