/*
 * Turns a refusal into one line of text and appends it to a file of bounded size. refusal_line
 * escapes what the client chose, so that one request stays on one line; write then adds the line
 * feed and first starts a new file if the line would not fit. The descriptor and the running size
 * are shared without a lock, so calls must come one at a time.
 */
#include "guard/refusal_log.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarured::guard {

namespace {

// A method or target as long as this is cut: real ones are far shorter, and a line stays readable.
constexpr std::size_t max_shown_bytes = 256;

// `text` with every byte outside printable ASCII, and the quote and backslash, as \xNN.
std::string printable(std::string_view text) {
  constexpr char digits[] = "0123456789abcdef";
  std::string shown;
  const std::string_view cut = text.substr(0, max_shown_bytes);
  for (const char c : cut) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a client's literal \x0a stays distinct from an escaped line
    // feed.
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      shown += "\\x";
      // High half first: byte 0x1b gives digits[1] and digits[11], shown as \x1b.
      shown += digits[byte >> 4];
      shown += digits[byte & 0xf];
    } else {
      shown += c;
    }
  }
  if (text.size() > cut.size()) {
    shown += "...";
  }
  return shown;
}

}  // namespace

RefusalLog::RefusalLog(std::string path, std::uint64_t max_bytes) : path_(std::move(path)), max_bytes_(max_bytes) {
  open(false);
}

RefusalLog::~RefusalLog() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void RefusalLog::open(bool truncate) noexcept {
  // With O_NOFOLLOW, a symbolic link as the last part of the path makes the open fail.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
  fd_ = ::open(path_.c_str(), flags, 0640);
  if (fd_ < 0) {
    open_error_ = "cannot open " + path_ + ": " + std::strerror(errno);
    return;
  }
  struct stat info {};
  // Counting starts at the existing length, so the bound also holds across restarts.
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  open_error_.clear();
}

void RefusalLog::write(std::string_view line) noexcept {
  try {
    std::string text(line);
    text += '\n';
    // The line feed counts: with a bound of 100 and 90 bytes written, a 10-byte text still fits
    // and 11 bytes rotate.
    if (fd_ >= 0 && size_ + text.size() > max_bytes_) {
      ::close(fd_);
      // Cleared before the string below can throw, so the destructor never closes the old
      // descriptor again.
      fd_ = -1;
      const std::string older = path_ + ".1";
      ::rename(path_.c_str(), older.c_str());
      open(true);
    }
    if (fd_ < 0) {
      return;
    }
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written > 0) {
      size_ += static_cast<std::uint64_t>(written);
    }
  } catch (...) {
    // Out of memory for one line: the line is dropped, the guard goes on.
  }
}

std::string refusal_line(std::chrono::system_clock::time_point when, std::string_view client,
                         const Refusal& refusal, std::string_view method, std::string_view target) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string request = method.empty() ? "-" : "\"" + printable(method) + " " + printable(target) + "\"";
  return std::string(stamp) + " " + std::string(client) + " " + std::to_string(refusal.status) + " " + request +
         " " + refusal.message;
}

}  // namespace zarured::guard
