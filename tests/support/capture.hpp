#pragma once

// Captures what this process writes to its standard output or error, at the
// descriptor level, so that writes of every thread and of the C library count.

#include <cstdio>
#include <string>

namespace zarured::test {

enum class Stream { Out, Err };

class Capture {
 public:
  // Starts capturing `stream`: from now on it goes to a temporary file.
  explicit Capture(Stream stream);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Gives the stream back if take() was not called.
  ~Capture();

  // Gives the stream back and returns what was written meanwhile.
  [[nodiscard]] std::string take();

 private:
  void restore() noexcept;

  std::FILE* stream_;
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace zarured::test
