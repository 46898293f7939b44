// The process layer on Windows: each argument reaches the child as exactly one
// argument through the command line, programs are found on PATH, exit
// statuses come back, and a spawned child outlives its handle.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/windows_processes.hpp"

namespace zarured::platform {
namespace {

using namespace wintest;

TEST(WindowsProcess, EveryArgumentArrivesUnchangedAsOneArgument) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  // Windows hands a child one command line string, so quoting decides where arguments end. An
  // empty argument vanishes unless quoted, and "C:\Program Files\Zarured\" needs quotes for its
  // space, so its last backslash must be doubled or it would escape the closing quote.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", ""},
      {"two words", " leading", "trailing ", "  "},
      {"\"quoted\"", "it's", "a\"b", "\"", "\"\"", "a \"b c\" d"},
      {"\\", "back\\slash", "trailing\\", "trailing\\\\", "\\\"", "\\\\\"", "\\\\server\\share\\"},
      {"C:\\Program Files\\Zarured\\", "C:\\dir with space\\\\", "end with quote\\\""},
      {"tab\there", "line\nfeed", "%PATH%", "^", "&", "a|b", "<in", ">out", "*", "?"},
      {"-d", "zarured", "dockerd", "-H", "tcp://127.0.0.1:2375", "--tls=false"},
  };
  const std::string fake = (fake_wsl_dir() / "wsl.exe").string();
  for (const auto& args : cases) {
    // Stops at the first failure, since the log is compared with the cases by position; run waits
    // for each child, so the calls are logged in case order.
    ASSERT_EQ(run(fake, args), 0);
  }
  const auto calls = read_calls(dir.path() / "calls");
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(calls[i].args, cases[i]) << "case " << i;
    EXPECT_EQ(calls[i].cwd, std::filesystem::current_path().string());
  }
}

TEST(WindowsProcess, FindsWslOnPathAndPassesTheExitStatusBack) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  // Placed first, so that the bare name "wsl" finds the fake before any other on PATH.
  const ScopedEnv path("PATH", fake_wsl_dir().string() + ";" + environment_value("PATH"));
  struct Case {
    const char* exits;
    int status;
  };
  const Case cases[] = {{"", 0}, {"status=1", 1}, {"status=7", 7}, {"status=255", 255}};
  for (const auto& c : cases) {
    const ScopedEnv exits("FAKE_WSL_EXIT", c.exits);
    EXPECT_EQ(run("wsl", {"--status"}), c.status) << c.exits;
  }
  // One logged call per case shows that the fake answered each time; a real wsl could also have
  // returned 0 for the first case.
  EXPECT_EQ(read_calls(dir.path() / "calls").size(), std::size(cases));
}

TEST(WindowsProcess, AProgramThatCannotBeFoundThrowsSystemError) {
  TempDir dir;
  // One bare name that has to be searched for, and one full path into an empty directory; both run
  // and spawn must throw for each.
  for (const std::string& program : {std::string("zarured-test-no-such-program"), (dir.path() / "wsl.exe").string()}) {
    try {
      static_cast<void>(run(program, {"--status"}));
      ADD_FAILURE() << "run started " << program;
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()), "") << program;
    }
    try {
      Child child = spawn(program, {});
      ADD_FAILURE() << "spawn started " << program;
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()), "") << program;
    }
  }
}

TEST(WindowsProcess, SpawnedChildOutlivesItsHandle) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  const ScopedEnv sleep("FAKE_WSL_SLEEP", "dockerd=60");
  // Kept outside the block because a handle reports 0 once it is moved from or released.
  unsigned long pid = 0;
  {
    Child child = spawn((fake_wsl_dir() / "wsl.exe").string(), {"-d", "zarured", "dockerd"});
    pid = static_cast<unsigned long>(child.pid());
    ASSERT_GT(pid, 0U);
    Child moved = std::move(child);
    EXPECT_EQ(child.pid(), 0);
    // After the release neither handle holds the child, so leaving the block must not end it.
    moved.release();
    EXPECT_EQ(moved.pid(), 0);
  }
  EXPECT_TRUE(running(pid));
  // The child logs its call in its own time; asserting here also keeps the index below within
  // range.
  ASSERT_TRUE(eventually([&] { return read_calls(dir.path() / "calls").size() == 1; }));
  // Equal numbers mean that the handle named the program itself, not a process in between.
  EXPECT_EQ(read_calls(dir.path() / "calls")[0].pid, pid);
  // Nothing owns the child any more, so the test has to end it.
  end_process(pid);
  EXPECT_FALSE(running(pid));
}

}  // namespace
}  // namespace zarured::platform
