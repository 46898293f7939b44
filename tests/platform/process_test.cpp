#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>

#include "support/docker_runtime.hpp"
#include "support/posix_processes.hpp"
#include "support/scripted_server.hpp"
#include "platform/process.hpp"
#include "wire/docker_client.hpp"

namespace zarured::platform {
namespace {

using namespace test;

// Sets an environment variable of this process for the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Process, EveryArgumentArrivesUnchangedAsOneArgument) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", ""},
      {"two words", " leading", "trailing "},
      {"\"quoted\"", "it's", "a\"b", "\\\"", "back\\slash\\", "\\\\server\\share\\"},
      {"tab\there", "line\nfeed", "$HOME", "*", "; echo hi", "`id`", "a|b", "<in", ">out"},
      {"-d", "zarured", "dockerd", "-H", "tcp://127.0.0.1:2375", "--tls=false"},
      {"\xc3\xbc\xc3\xb1\xc3\xaf", "%PATH%", "^", "&"},
  };
  for (const auto& args : cases) {
    ASSERT_EQ(run((fake_wsl_dir() / "wsl").string(), args), 0);
  }
  const auto calls = read_calls(dir.path() / "calls");
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(calls[i].args, cases[i]) << "case " << i;
    EXPECT_EQ(calls[i].cwd, std::filesystem::current_path().string());
  }
}

TEST(Process, FindsTheProgramOnPathAndInheritsTheWorkingDirectory) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  const ScopedEnv path("PATH", fake_wsl_dir().string() + ":" + std::getenv("PATH"));
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const int status = run("wsl", {"--status"});
  Child child = spawn("wsl", {"-d", "zarured", "dockerd"});
  std::filesystem::current_path(here);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(gone_within(child.pid(), 30s));

  const auto calls = read_calls(dir.path() / "calls");
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"--status"});
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-d", "zarured", "dockerd"}));
  for (const auto& call : calls) {
    EXPECT_EQ(call.cwd, dir.path().string());
  }
}

TEST(Process, ExitStatusPassesThroughAndASignalCountsAsFailure) {
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("sh", {"-c", c.script}), c.status) << c.script;
  }
}

TEST(Process, AProgramThatCannotBeStartedThrowsSystemError) {
  TempDir dir;
  const auto not_executable = dir.path() / "not-executable";
  { std::ofstream(not_executable) << "#!/bin/sh\n"; }
  struct Case {
    std::string program;
    std::error_code code;
  };
  const Case cases[] = {
      {"zarured-test-no-such-program", std::make_error_code(std::errc::no_such_file_or_directory)},
      {(dir.path() / "missing" / "wsl").string(), std::make_error_code(std::errc::no_such_file_or_directory)},
      {not_executable.string(), std::make_error_code(std::errc::permission_denied)},
  };
  for (const auto& c : cases) {
    try {
      static_cast<void>(run(c.program, {"--status"}));
      ADD_FAILURE() << "run started " << c.program;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.code) << c.program << ": " << e.what();
    }
    try {
      Child child = spawn(c.program, {});
      ADD_FAILURE() << "spawn started " << c.program;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), c.code) << c.program << ": " << e.what();
    }
  }
}

// The program ignores SIGPIPE, and worker threads block every signal: neither may
// reach the child, or it would not end on a broken pipe or on SIGTERM.
TEST(Process, ChildStartsWithDefaultSignalsFromAThreadThatBlocksThemAll) {
  TempDir dir;
  const auto report = dir.path() / "signals";
  struct sigaction old_pipe {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);

  int status = -1;
  std::thread([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    status = run("sh", {"-c", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status > \"$1\"", "sh", report.string()});
  }).join();
  sigaction(SIGPIPE, &old_pipe, nullptr);

  ASSERT_EQ(status, 0);
  const auto lines = lines_of(read_text(report));
  ASSERT_EQ(lines.size(), 2U);
  const unsigned long long ignored = std::stoull(lines[1].substr(lines[1].find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U) << lines[1];
  EXPECT_EQ(std::stoull(lines[0].substr(lines[0].find(':') + 1), nullptr, 16), 0U) << lines[0];
}

TEST(Process, SpawnedChildOutlivesItsHandleInAProcessGroupOfItsOwnAndIsReaped) {
  long pid = 0;
  {
    Child child = spawn("sleep", {"60"});
    pid = child.pid();
    ASSERT_GT(pid, 0);
    Child moved = std::move(child);
    EXPECT_EQ(child.pid(), 0);
    moved.release();
    EXPECT_EQ(moved.pid(), 0);
  }
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(getpgid(static_cast<pid_t>(pid)), pid);
  kill(static_cast<pid_t>(pid), SIGKILL);
  // Gone from the process table: nobody left it as a zombie.
  EXPECT_TRUE(gone_within(pid, 30s));
}

// Reaping spawned children must not take the exit status that run() waits for, nor the other way round.
TEST(Process, RunAndSpawnWaitOnlyForTheirOwnChildren) {
  Child quick = spawn("sh", {"-c", "exit 9"});
  Child slow = spawn("sleep", {"60"});
  EXPECT_EQ(run("sh", {"-c", "sleep 0.3; exit 4"}), 4);
  EXPECT_TRUE(gone_within(quick.pid(), 30s));
  EXPECT_TRUE(running(slow.pid()));
  EXPECT_EQ(run("sh", {"-c", "exit 5"}), 5);
  kill(static_cast<pid_t>(slow.pid()), SIGKILL);
  EXPECT_TRUE(gone_within(slow.pid(), 30s));
}

// The descriptors open in process `pid`, by number.
std::vector<int> descriptors_of(long pid) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// A child must not hold the program's connections or files open: a browser started for a
// link would otherwise keep the daemon's pooled connection for as long as it runs.
TEST(Process, AChildGetsTheStandardStreamsAndNothingElse) {
  TempDir dir;
  // Opened without close-on-exec, as a library might.
  const int file = ::open((dir.path() / "file").c_str(), O_WRONLY | O_CREAT, 0644);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(socket, 0);
  // A kept-alive connection of the Docker client, idle in its pool.
  test::JobRuntime runtime;
  test::ScriptedServer server({test::reply(200, "[]")});
  const auto client = wire::DockerClient::for_address(server.address());
  runtime.run(client.list_containers());
  ASSERT_GE(descriptors_of(getpid()).size(), 6U);

  Child child = spawn("sleep", {"60"});
  const long pid = child.pid();
  // While the program starts it may open a file of its own for a moment (a locale): wait
  // for the descriptors to settle. A descriptor leaked from this process never goes.
  const std::vector<int> standard{0, 1, 2};
  auto fds = descriptors_of(pid);
  for (int i = 0; i < 100 && fds != standard; ++i) {
    std::this_thread::sleep_for(50ms);
    fds = descriptors_of(pid);
  }
  kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_EQ(fds, standard);
  EXPECT_TRUE(gone_within(pid, 30s));
  ::close(file);
  ::close(socket);
}

}  // namespace
}  // namespace zarured::platform
