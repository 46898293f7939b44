/*
 * Points a standard stream's descriptor at a temporary file, then back at the duplicate kept in
 * saved_. Both take() and the destructor go through restore(), which acts once.
 */
#include "support/capture.hpp"

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace zarured::test {

Capture::Capture(Stream stream) : stream_(stream == Stream::Out ? stdout : stderr) {
  // Text buffered earlier must leave through the old descriptor, not land in the file.
  std::fflush(stream_);
  file_ = std::tmpfile();
  if (file_ == nullptr) {
    throw std::runtime_error("cannot create a file to capture a standard stream in");
  }
  saved_ = dup(fileno(stream_));
  if (saved_ == -1 || dup2(fileno(file_), fileno(stream_)) == -1) {
    std::fclose(file_);
    throw std::runtime_error("cannot redirect a standard stream");
  }
}

Capture::~Capture() {
  restore();
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void Capture::restore() noexcept {
  if (saved_ == -1) {
    return;
  }
  // Flushed before the switch, or the last buffered text would miss the file.
  std::fflush(stream_);
  dup2(saved_, fileno(stream_));
  close(saved_);
  saved_ = -1;
}

std::string Capture::take() {
  restore();
  std::string text;
  // Both descriptors share one file offset, which the captured writes left at the end.
  std::rewind(file_);
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

}  // namespace zarured::test
