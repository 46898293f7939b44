// The start-up on Windows, run as a windowed program (startup_driver) against
// the fake wsl.exe: the bootstrap's commands follow the exit statuses, a wsl
// that cannot be started ends the program with 101, the daemon outlives the
// program, missing standard streams change nothing but send what the program
// writes to the trace log, and Ctrl-Break ends it with 0.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/engine_control.hpp"
#include "support/startup_cases.hpp"
#include "support/windows_processes.hpp"

namespace zarured {
namespace {

using namespace wintest;
using test::args_of;
using test::Args;
using test::bootstrap_cases;
using test::check_call;
using test::daemon_call;
using test::import_call;
using test::install_call;
using test::status_call;
using test::without_daemon_output;
// FAKE_WSL_... settings of one start.
using Settings = std::map<std::string, std::string>;

// One start of the driver in a fresh working directory, with the fake first on PATH.
struct Startup {
  TempDir dir;
  fs::path log = dir.path() / "calls";
  fs::path app_data = dir.path() / "AppData" / "Local";
  fs::path trace_log = app_data / "Zarured" / "zarured.log";
  Launch launch;

  // `path`: the whole search path, in place of the fake's folder followed by this process's PATH.
  explicit Startup(const Settings& fake_settings = {},
                   const std::string& program = "startup_driver.exe", const std::string& path = "") {
    launch.env_changes = fake_settings;
    launch.env_changes["PATH"] = path.empty() ? fake_wsl_dir().string() + ";" + environment_value("PATH") : path;
    launch.env_changes["FAKE_WSL_LOG"] = log.string();
    // The trace log goes below %LOCALAPPDATA%.
    launch.env_changes["LOCALAPPDATA"] = app_data.string();
    launch.program = exe_dir() / program;
    launch.cwd = dir.path() / "work";
    fs::create_directory(launch.cwd);
    launch.out_file = dir.path() / "stdout";
    launch.err_file = dir.path() / "stderr";
    // As on every Windows; the program makes only its own folder in it.
    fs::create_directories(app_data);
  }

  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;
  // Ends the fake's commands that still run (a sleeping daemon, say), also after a failed check.
  ~Startup() {
    for (const auto& call : calls()) {
      if (running(call.pid)) {
        end_process(call.pid);
      }
    }
  }

  [[nodiscard]] std::vector<Call> calls() const { return read_calls(log); }
  [[nodiscard]] std::string out() const { return read_text(launch.out_file); }
  [[nodiscard]] std::string err() const { return read_text(launch.err_file); }
};

TEST(WindowsStartup, BootstrapCommandsFollowTheExitStatuses) {
  for (const auto& c : bootstrap_cases) {
    SCOPED_TRACE(c.name);
    Startup startup(Settings{{"FAKE_WSL_EXIT", c.exits}});
    EXPECT_EQ(start(startup.launch).wait(), 0U) << startup.err();
    EXPECT_TRUE(eventually([&] { return startup.calls().size() == c.calls.size(); }));
    const auto calls = startup.calls();
    EXPECT_EQ(args_of(calls), c.calls);
    // Relative paths of the import resolve against the directory the program was started in.
    for (const auto& call : calls) {
      EXPECT_EQ(call.cwd, startup.launch.cwd.string());
    }
    EXPECT_EQ(without_daemon_output(lines_of(startup.out())), c.out);
    EXPECT_EQ(startup.err(), "");
  }
}

TEST(WindowsStartup, ProgressLinesEndInASingleLineFeed) {
  Startup startup;
  EXPECT_EQ(start(startup.launch).wait(), 0U);
  EXPECT_TRUE(startup.out().starts_with("Check wsl\n")) << startup.out();
  EXPECT_NE(startup.out().find("\nCheck wsl zarured\n"), std::string::npos) << startup.out();
}

TEST(WindowsStartup, NoWslAtAllEndsTheProgramWith101) {
  TempDir empty;
  Startup startup(Settings{}, "startup_driver.exe", empty.path().string());
  EXPECT_EQ(start(startup.launch).wait(), 101U);
  const auto err = lines_of(startup.err());
  ASSERT_EQ(err.size(), 1U) << startup.err();
  const std::string message = "failed to run wsl --status: ";
  EXPECT_TRUE(err[0].starts_with(message)) << err[0];
  EXPECT_GT(err[0].size(), message.size()) << "no cause given";
  EXPECT_EQ(lines_of(startup.out()), std::vector<std::string>{"Check wsl"});
  EXPECT_FALSE(fs::exists(startup.log));
}

TEST(WindowsStartup, DaemonIsStartedNotWaitedForAndOutlivesTheProgram) {
  // The program must end long before the daemon's fake would.
  Startup startup(Settings{{"FAKE_WSL_SLEEP", "zarured-guard=120"}});
  ASSERT_EQ(start(startup.launch).wait(30s), 0U) << startup.err();
  ASSERT_TRUE(eventually([&] { return startup.calls().size() == 4; }));
  const auto calls = startup.calls();
  EXPECT_EQ(calls.back().args, daemon_call);
  EXPECT_TRUE(running(calls.back().pid));
}

TEST(WindowsStartup, MissingStandardStreamsDoNotStopStartUp) {
  struct Case {
    const char* name;
    Stream out;
    Stream err;
  };
  const Case cases[] = {
      {"no standard output", Stream::None, Stream::File},
      {"no standard output or error", Stream::None, Stream::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failing install and import, so that every progress line is written.
    Startup startup(Settings{{"FAKE_WSL_EXIT", "status=1,cat=1"}});
    startup.launch.out = c.out;
    startup.launch.err = c.err;
    EXPECT_EQ(start(startup.launch).wait(), 0U);
    EXPECT_TRUE(eventually([&] { return startup.calls().size() == 5; }));
    EXPECT_EQ(args_of(startup.calls()), (std::vector<Args>{status_call, install_call, check_call, import_call,
                                                           daemon_call}));
    if (c.err == Stream::File) {
      EXPECT_EQ(startup.err(), "");
    }
  }
}

// The texts of the trace log's lines, each checked for its "YYYY-MM-DD HH:MM:SS.mmm [PID] " and CR LF.
std::vector<std::string> trace_texts(const fs::path& log) {
  static const std::regex stamped(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) \[(\d+)\] (.*)\r)");
  std::vector<std::string> texts;
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, stamped)) {
      ADD_FAILURE() << "trace log line not stamped or not ending in CR LF: " << line;
      continue;
    }
    texts.push_back(match[3]);
  }
  return texts;
}

TEST(WindowsStartup, WhatGoesToAMissingStreamGoesToTheTraceLog) {
  const std::vector<std::string> progress = {"Check wsl", "Installing wsl", "Check wsl zarured",
                                             "Importing zarured wsl image", "Run docker"};
  struct Case {
    const char* name;
    Stream out;
    Stream err;
    bool wsl_found;
    std::vector<std::string> traced;  // every line the trace log holds afterwards
  };
  const std::string no_wsl = "failed to run wsl --status: ";
  const Case cases[] = {
      {"no standard output or error", Stream::None, Stream::None, true, progress},
      {"no standard output", Stream::None, Stream::File, true, progress},
      {"no standard error, a fatal error", Stream::File, Stream::None, false, {no_wsl}},
      {"both streams, a fatal error", Stream::File, Stream::File, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir empty;
    // A failing install and import, so that every progress line is written.
    Startup startup(Settings{{"FAKE_WSL_EXIT", "status=1,cat=1"}}, "startup_driver.exe",
                    c.wsl_found ? std::string() : empty.path().string());
    startup.launch.out = c.out;
    startup.launch.err = c.err;
    const auto status = start(startup.launch).wait();
    EXPECT_EQ(status, c.wsl_found ? 0U : 101U);
    if (c.traced.empty()) {
      EXPECT_FALSE(fs::exists(startup.trace_log));
      continue;
    }
    const auto texts = trace_texts(startup.trace_log);
    ASSERT_EQ(texts.size(), c.traced.size()) << read_text(startup.trace_log).substr(0, 2000);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // The fatal line ends in the cause, which is Windows' own wording.
      EXPECT_TRUE(texts[i].starts_with(c.traced[i])) << texts[i];
    }
    if (c.err == Stream::File && !c.wsl_found) {
      EXPECT_TRUE(startup.err().starts_with(no_wsl)) << startup.err();
    }
  }
}

TEST(WindowsStartup, TheTraceLogPassing1MBBecomesTheOldLog) {
  const std::vector<std::string> lines = {"Check wsl", "Check wsl zarured", "Check zarured release", "Run docker"};
  struct Case {
    const char* name;
    std::size_t size_before;
    bool rotated;
  };
  const Case cases[] = {
      // Its four lines (some 190 bytes) take it past 1 MB only with the last; the next run's first
      // line would start a new log.
      {"up to 1 MB it is appended to", 1024 * 1024 - 175, false},
      {"past 1 MB it becomes zarured.log.1, replacing the one before", 1024 * 1024 + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    startup.launch.out = Stream::None;
    startup.launch.err = Stream::None;
    fs::create_directories(startup.trace_log.parent_path());
    const std::string before(c.size_before, 'x');
    std::ofstream(startup.trace_log, std::ios::binary) << before;
    const fs::path old_log = startup.trace_log.parent_path() / "zarured.log.1";
    std::ofstream(old_log, std::ios::binary) << "the log before\n";

    const auto status = start(startup.launch).wait();
    const std::string log = read_text(startup.trace_log);
    ASSERT_EQ(status, 0U) << "the log ends in: " << log.substr(log.size() - std::min<std::size_t>(log.size(), 400));

    const std::string old = read_text(old_log);
    if (c.rotated) {
      EXPECT_TRUE(old == before) << "zarured.log.1 holds " << old.size() << " bytes";
      EXPECT_EQ(trace_texts(startup.trace_log), lines);
    } else {
      EXPECT_EQ(old, "the log before\n");
      ASSERT_GT(log.size(), before.size());
      EXPECT_TRUE(log.starts_with(before));
      const std::string appended = log.substr(before.size());
      EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 4) << appended;
      EXPECT_TRUE(appended.ends_with("] Run docker\r\n")) << appended;
    }
  }
}

TEST(WindowsStartup, CtrlBreakDuringAWslCommandEndsTheProgramWithStatus0) {
  if (running_under_wine()) {
    // Wine 8 delivers no console control events (GenerateConsoleCtrlEvent fails, with or without a console).
    GTEST_SKIP() << "console control events need Windows";
  }
  // The console driver shares this test's console in a process group of its own.
  const bool own_console = AllocConsole() != 0;
  Startup startup(Settings{{"FAKE_WSL_SLEEP", "status=120"}}, "startup_driver_console.exe");
  startup.launch.flags = CREATE_NEW_PROCESS_GROUP;
  Process driver = start(startup.launch);
  ASSERT_TRUE(eventually([&] { return startup.calls().size() == 1; }));

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, driver.pid())) << GetLastError();
  const auto status = driver.wait(20s);
  if (own_console) {
    FreeConsole();
  }
  EXPECT_EQ(status, 0U);
  EXPECT_EQ(startup.calls().size(), 1U);
  EXPECT_EQ(startup.err(), "");
}

// The window's stop and memory figure as wsl.exe gets them: the fake wsl.exe found on PATH as
// the program finds the bridge, its output read back through a pipe.
TEST(WindowsStartup, TheEngineStopAndTheMemoryFigureAreWslCommandsWhoseOutputIsRead) {
  TempDir dir;
  const fs::path log = dir.path() / "calls";
  const std::string path = environment_value("PATH");
  const Settings settings{{"PATH", fake_wsl_dir().string() + ";" + path},
                          {"FAKE_WSL_LOG", log.string()},
                          {"FAKE_WSL_LISTED", "zarured,Ubuntu"}};
  for (const auto& [name, value] : settings) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  }
  const jobs::StopOutcome outcome = jobs::stop_engine();
  const auto memory = jobs::engine_memory(jobs::engine_command_ticket());
  SetEnvironmentVariableA("PATH", path.c_str());
  SetEnvironmentVariableA("FAKE_WSL_LOG", nullptr);
  SetEnvironmentVariableA("FAKE_WSL_LISTED", nullptr);

  EXPECT_EQ(outcome, (jobs::StopOutcome{"", true}));
  // The fake prints no figures: nothing is known, and nothing failed.
  ASSERT_TRUE(memory.has_value());
  EXPECT_EQ(*memory, jobs::MemoryFigures{});
  std::vector<Args> calls;
  for (const auto& call : read_calls(log)) {
    calls.push_back(call.args);
  }
  EXPECT_EQ(calls, (std::vector<Args>{{"-d", "zarured", "-e", "/usr/local/sbin/zarured-guard", "--stop"},
                                      {"--terminate", "zarured"},
                                      {"--list", "--running", "--quiet"},
                                      {"-d", "zarured", "-e", "/usr/local/sbin/zarured-guard", "--memory"}}));
}

}  // namespace
}  // namespace zarured
