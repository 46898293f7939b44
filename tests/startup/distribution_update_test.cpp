// The distribution's format read at start and its update in place, against the fake "wsl":
// which commands run, in which order, and what their exit statuses and output make of it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startup/distribution_format.hpp"
#include "startup/engine_update.hpp"
#include "support/posix_processes.hpp"
#include "support/startup_cases.hpp"

namespace zarured::startup {
namespace {

using namespace test;

// This process with the fake first on PATH, its calls logged, its settings and a working
// directory of its own, for the scope; the old ones back after.
class FakeWsl {
 public:
  // PATH and the log are set after the settings are copied, so they win over entries of the same
  // name. The rest of PATH stays behind the fake's folder, and other programs are still found.
  explicit FakeWsl(const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> changes = settings;
    changes["PATH"] = fake_wsl_dir().string() + ":" + std::getenv("PATH");
    changes["FAKE_WSL_LOG"] = log.string();
    for (const auto& [name, value] : changes) {
      const char* old = std::getenv(name.c_str());
      // The value is copied before setenv can change what getenv pointed to. An empty optional
      // records that the variable was not set, which differs from one set to "".
      old_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
    old_cwd_ = fs::current_path();
    fs::current_path(dir.path());
  }
  FakeWsl(const FakeWsl&) = delete;
  FakeWsl& operator=(const FakeWsl&) = delete;
  // This body runs before the members are destroyed, so the process has left the temporary folder
  // by the time `dir` goes.
  ~FakeWsl() {
    fs::current_path(old_cwd_);
    for (const auto& [name, value] : old_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // With `guard_expected` set, the log is read again every 10ms until the daemon's call is its
  // last entry. After 30s it returns what it has, and the caller's comparison then shows what is
  // missing.
  [[nodiscard]] std::vector<Args> calls() const {
    // The engine's command runs on its own: its call may come a moment later.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto found = read_calls(log);
    while (guard_expected && (found.empty() || found.back().args != daemon_call) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      found = read_calls(log);
    }
    return args_of(found);
  }

  // Declared before `log`, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TempDir dir;
  fs::path log = dir.path() / "calls";
  // Set by a test before `calls()` when the engine should start. Left false, the log is read once,
  // without waiting.
  bool guard_expected = false;

 private:
  std::map<std::string, std::optional<std::string>> old_;
  fs::path old_cwd_;
};

// Accepted are 1 to 9999 with at most one line end, LF or CR LF. "0" and "10000" lie just outside,
// and the 20-digit number would overflow an int, so it has to be refused and not wrapped into
// range.
TEST(DistributionFormat, ReleaseTextIsOneNumberOnOneLine) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"2\n", 2},       {"2", 2},          {"1\r\n", 1},        {"9999\n", 9999},    {"", std::nullopt},
      {"\n", std::nullopt}, {"0\n", std::nullopt}, {"10000\n", std::nullopt}, {"-1\n", std::nullopt},
      {"+2\n", std::nullopt}, {" 2\n", std::nullopt}, {"2 \n", std::nullopt}, {"2\n\n", std::nullopt},
      {"2\nx", std::nullopt}, {"two\n", std::nullopt}, {"99999999999999999999\n", std::nullopt},
  };
  for (const auto& [text, format] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_release_text(text), format);
  }
}

// Two failures are kept apart: exit status 1 from reading the release file gives
// `unmarked_format`, while a successful read of text that is no format gives no value at all.
TEST(DistributionFormat, ReadThroughWslFollowsItsStatusAndOutput) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::optional<int> format;
  };
  const Case cases[] = {
      {"marked", {{"FAKE_WSL_RELEASE", "2\n"}}, 2},
      {"marked by a later program", {{"FAKE_WSL_RELEASE", "7\n"}}, 7},
      {"no release file", {{"FAKE_WSL_EXIT", "zarured-release=1"}}, unmarked_format},
      {"not a format", {{"FAKE_WSL_RELEASE", "debian\n"}}, std::nullopt},
      // Cut at the limit, it would read as a format.
      {"longer than a release file", {{"FAKE_WSL_RELEASE", "2\n" + std::string(release_read_limit, ' ')}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWsl wsl(c.settings);
    EXPECT_EQ(read_distribution_format(), c.format);
    EXPECT_EQ(wsl.calls(), std::vector<Args>{release_call});
  }
}

// Once the distribution has stopped, the daemon's call comes last in every row, even after a
// failed unpacking, which skips only the reading of the new format. If stopping fails, nothing
// else runs.
TEST(EngineUpdate, StepsRunInOrderAndTheEngineStartsAgainWhateverTheUnpackingFound) {
  const Args terminate_call = {"--terminate", "zarured"};
  // `tar` takes the archive from its standard input and unpacks over the running root, so Docker's
  // data, its daemon.json and the system's mount points are excluded. `--anchored` ties each
  // pattern to the start of the name, and `--numeric-owner` uses the archive's IDs, not its user
  // names.
  const Args unpack_call = {"-d", "zarured", "-e", "tar", "-xzf", "-", "-C", "/", "--numeric-owner", "--same-owner",
                            "--same-permissions", "--anchored", "--exclude=./var/lib/docker",
                            "--exclude=./etc/docker/daemon.json", "--exclude=./dev", "--exclude=./proc",
                            "--exclude=./sys", "--exclude=./run", "--exclude=./tmp", "--exclude=./mnt"};
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    bool archive;
    std::vector<Args> calls;
    std::optional<std::string> failure;  // its start
  };
  // FAKE_WSL_EXIT pairs a call with the status it ends with: "tar=2" fails the unpacking with 2.
  // In the last row the unpacking succeeds but the release file can't be read, which counts as
  // format 1 and is reported as a failure although the engine starts again.
  const Case cases[] = {
      {"done", {{"FAKE_WSL_RELEASE", "2\n"}}, true, {terminate_call, unpack_call, release_call, daemon_call},
       std::nullopt},
      {"the distribution does not stop", {{"FAKE_WSL_EXIT", "terminate=1"}}, true, {terminate_call},
       "wsl --terminate zarured: exit status 1"},
      {"the unpacking fails", {{"FAKE_WSL_EXIT", "tar=2"}}, true, {terminate_call, unpack_call, daemon_call},
       "unpacking zarured.tar.gz into zarured: exit status 2"},
      {"no archive: nothing stops", {}, false, {}, "no zarured.tar.gz in "},
      {"the archive is old", {{"FAKE_WSL_EXIT", "zarured-release=1"}}, true,
       {terminate_call, unpack_call, release_call, daemon_call}, "zarured.tar.gz holds format 1, not 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWsl wsl(c.settings);
    // The test for an empty list comes first because `back()` on an empty vector is undefined.
    // Rows that don't end with the daemon's call are not made to wait for it.
    wsl.guard_expected = !c.calls.empty() && c.calls.back() == daemon_call;
    if (c.archive) {
      // No real archive is needed, as the fake wsl stands in for the `tar` that would unpack it;
      // the row without one leaves the file out.
      std::ofstream(wsl.dir.path() / "zarured.tar.gz") << "an archive";
    }
    const std::optional<std::string> failure = update_distribution();
    EXPECT_EQ(wsl.calls(), c.calls);
    // Stops the test on a mismatch, so below, a failure that is set means the expected one is set
    // too.
    ASSERT_EQ(failure.has_value(), c.failure.has_value()) << failure.value_or("");
    if (failure) {
      EXPECT_TRUE(failure->starts_with(*c.failure)) << *failure;
    }
  }
}

}  // namespace
}  // namespace zarured::startup
