#include "startup/engine_update.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "platform/bounded_run.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "startup/distribution_format.hpp"

namespace zarured::startup {

namespace {

// As the bootstrap names them (a namespace of their own: the unity build joins the two files).
namespace names {
constexpr const char* wsl = "wsl";
constexpr const char* distribution = "zarured";
constexpr const char* archive = "zarured.tar.gz";
constexpr const char* guard = "/usr/local/sbin/zarured-guard";
}  // namespace names

// What the unpacking leaves as it is: the engine's data and settings, and where the running
// distribution has its kernel file systems and the machine's drives mounted.
const std::vector<std::string> kept_paths = {"./var/lib/docker", "./etc/docker/daemon.json",
                                             "./dev", "./proc", "./sys", "./run", "./tmp", "./mnt"};

// The command, waited for within `limit`: nothing when it exited with 0, else why not.
std::optional<std::string> step(const std::string& what, const std::vector<std::string>& args,
                                const platform::BoundedCommand& command) {
  platform::BoundedOutcome outcome;
  try {
    outcome = platform::run_bounded(names::wsl, args, command);
  } catch (const std::exception& e) {
    return what + ": " + e.what();
  }
  if (!outcome.status) {
    return what + ": no end within the time limit";
  }
  if (*outcome.status != 0) {
    return what + ": exit status " + std::to_string(*outcome.status);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> update_distribution() {
  // Nothing is stopped for an archive that is not there.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(names::archive, ec)) {
    return std::string("no ") + names::archive + " in " + std::filesystem::current_path(ec).string();
  }
  platform::progress_line("Stopping zarured");
  if (auto failed = step("wsl --terminate zarured", {"--terminate", names::distribution},
                         platform::BoundedCommand{.input_file = "", .output_limit = 0, .time_limit = stop_time_limit})) {
    return failed;
  }

  platform::progress_line("Updating zarured from zarured.tar.gz");
  // The archive reaches tar through its standard input: no path of the machine's needs to be
  // known inside the distribution. "-e": no shell between, as in every WSL.
  std::vector<std::string> unpack = {"-d", names::distribution, "-e", "tar", "-xzf", "-", "-C", "/",
                                     "--numeric-owner", "--same-owner", "--same-permissions", "--anchored"};
  for (const auto& path : kept_paths) {
    unpack.push_back("--exclude=" + path);
  }
  // Whatever the unpacking and the check found, the engine starts again.
  std::optional<std::string> failed = step("unpacking zarured.tar.gz into zarured", unpack,
                                           platform::BoundedCommand{.input_file = names::archive, .output_limit = 0,
                                                                    .time_limit = unpack_time_limit});
  if (!failed) {
    try {
      const std::optional<int> format = read_distribution_format();
      if (format != distribution_format) {
        failed = "zarured.tar.gz holds format " + (format ? std::to_string(*format) : std::string("unknown")) +
                 ", not " + std::to_string(distribution_format);
      }
    } catch (const std::exception& e) {
      failed = std::string("reading /etc/zarured-release: ") + e.what();
    }
  }

  platform::progress_line("Run docker");
  try {
    platform::spawn(names::wsl, {"-d", names::distribution, names::guard}).release();
  } catch (const std::exception& e) {
    return failed ? failed : std::string("starting the engine: ") + e.what();
  }
  return failed;
}

}  // namespace zarured::startup
