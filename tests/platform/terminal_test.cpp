// A terminal in a container: the ID check, the command, and (POSIX) the terminal emulator
// started with it, recorded by a stand-in on PATH.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal.hpp"
#include "support/capture.hpp"

#ifndef _WIN32
#include "support/recording_program.hpp"
#endif

namespace zarured::platform {
namespace {

// 64 digits, the full length; the tests below spoil it in one way at a time.
const std::string id = "3f1c9a4e5b6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f";

// Several refused texts are still 64 characters long, such as 62 digits with ";x" or 63 with a
// zero byte, so a check of the length alone would let them through. The zero byte also has to
// count as a character and not as the end of the text.
TEST(IsContainerId, OnlyTheDaemonsFullLowerCaseHexId) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {id, true},
      {std::string(64, '0'), true},
      {"3f1c9a4e5b6d", false},  // a short ID
      {id.substr(1), false},
      {id + "0", false},
      {"3F1C9A4E5B6D7E8F9A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5E6F7A8B9C0D1E2F", false},
      {id.substr(0, 63) + "g", false},
      {"-" + id.substr(1), false},
      {id.substr(0, 62) + ";x", false},
      {id.substr(0, 63) + std::string(1, '\0'), false},
      {"", false},
      {"my-container", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_container_id(c.text), c.accepted) << c.text;
  }
}

// The ID is one argument of its own, and `-e` makes wsl run docker directly, without a shell in
// the distribution that would read the line again.
TEST(ContainerShellArgs, RunAShellInTheContainerInsideTheDistribution) {
  EXPECT_EQ(container_shell_args(id),
            (std::vector<std::string>{"-d", "zarured", "-e", "docker", "exec", "-it", id, "sh"}));
}

// The flag tells whether DOCKER_HOST is set. If it is, `--host` is left out, since that option
// would win over the variable.
TEST(DockerCliShellArgs, TheProgramsEngineUnlessDockerHostNamesAnother) {
  EXPECT_EQ(docker_cli_shell_args(id, false),
            (std::vector<std::string>{"--host", "tcp://127.0.0.1:2375", "exec", "-it", id, "sh"}));
  EXPECT_EQ(docker_cli_shell_args(id, true), (std::vector<std::string>{"exec", "-it", id, "sh"}));
}

#ifndef _WIN32

TEST(OpenContainerTerminal, StartsTheTerminalEmulatorWithTheCommandOneArgumentEach) {
  const test::RecordingProgram terminal("x-terminal-emulator");
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  EXPECT_TRUE(open_container_terminal(id));
  // The record begins with the number of arguments, 10 here, then has one per line. The first `-e`
  // belongs to the terminal emulator, the second to wsl.
  EXPECT_EQ(terminal.wait_for_args(),
            "10\n-e\nwsl\n-d\nzarured\n-e\ndocker\nexec\n-it\n" + id + "\nsh\n");
  EXPECT_EQ(captured_err.take(), "");
}

TEST(OpenContainerTerminal, RefusesWhatIsNoContainerIdAndStartsNothing) {
  const test::RecordingProgram terminal("x-terminal-emulator");
  // A short ID, shell syntax, and a valid ID with an option behind it: the last shows that a good
  // beginning is not enough.
  for (const std::string& bad : {std::string("3f1c9a4e5b6d"), std::string("$(touch pwned); sh"), id + " --privileged"}) {
    SCOPED_TRACE(bad);
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    EXPECT_FALSE(open_container_terminal(bad));
    EXPECT_EQ(captured_err.take(),
              "failed to open a terminal: not a container ID (64 lower-case hexadecimal digits)\n");
  }
  // One check after the loop covers all three texts. That nothing started only shows after some
  // time, hence the short wait.
  EXPECT_EQ(terminal.wait_for_args(std::chrono::milliseconds(300)), "");
}

TEST(OpenContainerTerminal, WritesOneDiagnosticWhenNoTerminalCanBeStarted) {
  const char* path = std::getenv("PATH");
  // Copied before setenv, which may make the pointer from getenv invalid.
  const std::string old_path = path != nullptr ? path : "";
  setenv("PATH", "/nonexistent-zarured", 1);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  const bool started = open_container_terminal(id);
  const std::string diagnostics = captured_err.take();
  // Put back before the checks, so that whatever follows finds its programs again.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(started);
  EXPECT_TRUE(diagnostics.starts_with("failed to open a terminal: ")) << diagnostics;
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
}

#endif  // _WIN32

}  // namespace
}  // namespace zarured::platform
