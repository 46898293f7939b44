// A command run within a time limit, its output kept up to a limit, its input from a file.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bounded_run.hpp"

namespace zarured::platform {
namespace {

using namespace std::chrono_literals;

// Each script goes through `sh -c` and meets the same three checks: status, kept output and
// elapsed time. An empty status stands for a command killed at its time limit, so it can't be
// mistaken for an exit code.
TEST(BoundedRun, OutputStatusAndTimeFollowTheLimits) {
  struct Case {
    const char* name;
    const char* script;
    std::size_t output_limit;
    std::chrono::milliseconds time_limit;
    std::optional<int> status;
    std::string output;
  };
  // Reaching the output limit is no failure: `printf abcdef` with a limit of 3 gives "abc" and
  // status 0. The million-byte row keeps 2 bytes and still expects 0, so the rest has to be read
  // and dropped, or `tr` would block on a full pipe or die writing to a closed one. A signal
  // counts as 128 plus its number, so SIGTERM gives 143.
  const Case cases[] = {
      {"output within the limit", "printf 'two\\n'", 64, 10s, 0, "two\n"},
      {"output cut at the limit", "printf abcdef", 3, 10s, 0, "abc"},
      {"output far beyond the limit, read to the end", "head -c 1000000 /dev/zero | tr '\\0' x", 2, 10s, 0, "xx"},
      {"exit status", "printf x; exit 3", 64, 10s, 3, "x"},
      {"killed by a signal", "kill -TERM $$", 64, 10s, 128 + 15, ""},
      {"too slow: killed", "printf early; sleep 30", 64, 300ms, std::nullopt, "early"},
      {"too slow with its output closed", "exec >&-; sleep 30", 64, 300ms, std::nullopt, ""},
      {"endless output", "yes", 4, 300ms, std::nullopt, "y\ny\n"},
      // What the command left running holds the pipe; the command's end is what counts.
      {"a process left behind", "sleep 5 & printf done", 64, 10s, 0, "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const BoundedOutcome outcome =
        run_bounded("sh", {"-c", c.script},
                    BoundedCommand{.input_file = "", .output_limit = c.output_limit, .time_limit = c.time_limit});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    // Far above the 300ms limits and far below the 30s sleeps: a slow machine passes, a command
    // that was not killed does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  }
}

TEST(BoundedRun, TheInputFileIsTheCommandsStandardInput) {
  const auto file = std::filesystem::temp_directory_path() / ("zarured-bounded-input-" + std::to_string(getpid()));
  // The length is given because the text holds a zero byte: without it the string would end after
  // "bytes". The unnamed stream closes at the end of the statement, so the file is complete before
  // `cat` reads it.
  std::ofstream(file, std::ios::binary) << std::string("bytes\0and more\n", 15);
  const BoundedOutcome outcome = run_bounded(
      "cat", {}, BoundedCommand{.input_file = file.string(), .output_limit = 64, .time_limit = 10s});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, std::string("bytes\0and more\n", 15));
  std::filesystem::remove(file);
}

TEST(BoundedRun, WhatCannotStartThrows) {
  const BoundedCommand command{.input_file = "", .output_limit = 64, .time_limit = 10s};
  EXPECT_THROW(static_cast<void>(run_bounded("zarured-no-such-program", {}, command)), std::system_error);
  // Here the program exists and only its input file is missing, which has to throw as well instead
  // of running `cat` without input.
  const BoundedCommand missing_input{.input_file = "/nonexistent/zarured-input", .output_limit = 64,
                                     .time_limit = 10s};
  EXPECT_THROW(static_cast<void>(run_bounded("cat", {}, missing_input)), std::system_error);
}

}  // namespace
}  // namespace zarured::platform
