#include "platform/output.hpp"

#include <cstdio>
#include <string>

#include "platform/trace_log.hpp"

namespace zarured::platform {

namespace {

void write_line(std::FILE* stream, std::string_view text) noexcept {
  try {
    std::string line(text);
    line += '\n';
    // A closed or missing stream drops the line; the program goes on.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    // A stream that leads nowhere (Windows without a console): the trace log keeps the line.
    trace_line(stream, text);
  } catch (...) {
  }
}

}  // namespace

void progress_line(std::string_view text) noexcept { write_line(stdout, text); }

void error_line(std::string_view text) noexcept { write_line(stderr, text); }

}  // namespace zarured::platform
