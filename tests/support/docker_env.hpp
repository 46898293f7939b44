#pragma once

// Where tests point the Docker client: DOCKER_HOST for a while, and an address nobody answers.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zarured::test {

// A loopback port on which nothing listens: connecting to it is refused at once.
[[nodiscard]] inline std::uint16_t closed_loopback_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

[[nodiscard]] inline std::string closed_docker_host() {
  return "tcp://127.0.0.1:" + std::to_string(closed_loopback_port());
}

// Sets DOCKER_HOST, or unsets it for nothing.
inline void set_docker_host(const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s("DOCKER_HOST", value ? value->c_str() : "");
#else
  if (value) {
    ::setenv("DOCKER_HOST", value->c_str(), 1);
  } else {
    ::unsetenv("DOCKER_HOST");
  }
#endif
}

// Sets (or unsets) DOCKER_HOST for the life of the object, so that a client or
// application made meanwhile talks to `value`.
class DockerHost {
 public:
  explicit DockerHost(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("DOCKER_HOST")) {
      old_ = old;
    }
    set_docker_host(value);
  }
  ~DockerHost() { set_docker_host(old_); }
  DockerHost(const DockerHost&) = delete;
  DockerHost& operator=(const DockerHost&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zarured::test
