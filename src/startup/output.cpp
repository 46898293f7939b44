#include "startup/output.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup/fatal.hpp"

namespace zarured::startup {

namespace {

void write_line(std::FILE* stream, std::string_view text) noexcept {
  try {
    std::string line(text);
    line += '\n';
    // A closed or missing stream drops the line; the program goes on.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  } catch (...) {
  }
}

}  // namespace

void progress_line(std::string_view text) noexcept { write_line(stdout, text); }

void error_line(std::string_view text) noexcept { write_line(stderr, text); }

void fatal(std::string_view message, std::string_view cause) noexcept {
  std::string line(message);
  line += ": ";
  line += cause;
  error_line(line);
  // Worker threads may still run: end without running static destructors under them.
  std::_Exit(fatal_exit_status);
}

}  // namespace zarured::startup
