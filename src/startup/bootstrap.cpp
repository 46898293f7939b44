#include "startup/bootstrap.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "jobs/engine_control.hpp"
#include "platform/fatal.hpp"
#include "platform/output.hpp"
#include "startup/distribution_format.hpp"

namespace zarured::startup {

namespace {

constexpr const char* wsl_program = "wsl";
constexpr const char* distribution = "zarured";
// Both relative to the working directory the program was started in.
constexpr const char* install_location = "./wsl";
constexpr const char* archive = "zarured.tar.gz";

std::string cause_of(const std::exception& error) {
  if (const auto* system_error = dynamic_cast<const std::system_error*>(&error)) {
    return system_error->code().message();
  }
  return error.what();
}

// Announces the command, runs `wsl args...` and waits for it. A command that cannot be
// started or waited for ends the program with `failure`.
int run_wsl(std::string_view progress, const std::vector<std::string>& args, std::string_view failure) {
  platform::progress_line(progress);
  try {
    return platform::run(wsl_program, args);
  } catch (const std::exception& e) {
    platform::fatal(failure, cause_of(e));
  }
}

}  // namespace

std::optional<int> bootstrap_wsl() {
  if (run_wsl("Check wsl", {"--status"}, "failed to run wsl --status") != 0) {
    // Whether the install worked shows in the distribution check below.
    static_cast<void>(run_wsl("Installing wsl", {"--install", "--no-distribution"}, "failed to run wsl --install"));
  }
  if (run_wsl("Check wsl zarured", {"-d", distribution, "cat", "/etc/os-release"}, "failed to run wsl -d zarured") !=
      0) {
    // A failed import is not reported: the daemon launch then fails inside WSL.
    static_cast<void>(run_wsl("Importing zarured wsl image", {"--import", distribution, install_location, archive},
                              "failed to wsl import zarured"));
    return std::nullopt;
  }
  // A distribution imported by an older program keeps what it had: the window offers the update.
  try {
    return read_distribution_format();
  } catch (const std::exception& e) {
    platform::fatal("failed to run wsl -d zarured", cause_of(e));
  }
}

platform::Child launch_daemon() {
  platform::progress_line("Run docker");
  try {
    // The same launch as the window's "Start engine".
    return jobs::launch_engine();
  } catch (const std::exception& e) {
    platform::fatal("failed to start dockerd", cause_of(e));
  }
}

}  // namespace zarured::startup
