// The guard's own start and end: a port already taken, dockerd ending, being told to stop,
// requests during dockerd's start, the connection bound and the head time limits. Each
// test runs a guard of its own, before the fake dockerd of fake_dockerd.py or a real one.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "raw_client.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the guard gets
// the test's environment, PATH included.
extern char** environ;

namespace zarured::guard::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string guard_program = ZARURED_GUARD_PROGRAM;
// Stands in for dockerd where a test needs to control its start or its end.
const std::string fake_dockerd = std::string(ZARURED_GUARD_TEST_DIR) + "/fake_dockerd.py";

// In each test this is declared before the Guard. Destructors run in reverse order, so the guard
// is ended first and the folder with its sockets, logs and pid files goes afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zarured-guard-start-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives an empty string for a file that does not exist, so a missing log shows up as a failed
// search in it.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool alive(pid_t pid) {
  // A zombie counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The file is gone once the process has been reaped. A signal 0 would not do for this test, as
  // it succeeds for a zombie too.
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  // The process's name stands in brackets and may itself hold spaces and brackets, so the last ')'
  // is the one to count from. In "12 (a) b) S 1" the state S is two characters after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A guard process, its standard error in a file; stopped by its process id if still running.
class Guard {
 public:
  // Starts the program at once and returns without waiting for it to serve. Callers wait with
  // answers(), listening() or wait_exit().
  Guard(const fs::path& folder, std::vector<std::string> arguments) : stderr_path_(folder / "guard.err") {
    // argv holds pointers into these strings, so `words` must not grow or go away between the loop
    // below and posix_spawn.
    std::vector<std::string> words{guard_program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
      argv.push_back(word.data());
    }
    // The argument list has no length; the null pointer is what ends it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A file and not a pipe: the guard can write as much as it likes without a reader, and the
    // text can still be read after its end. Each start truncates it.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int failed = posix_spawn(&pid_, guard_program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not set errno.
    if (failed != 0) {
      throw std::runtime_error("cannot start " + guard_program);
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    // With a status the process has been reaped, and its id may by now belong to another process,
    // so no signal is sent.
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // The long limit leaves the guard time to stop its dockerd. SIGKILL is the last resort,
      // since the guard cannot do that any more after it.
      if (!wait_exit(std::chrono::seconds(90))) {
        ::kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(10));
      }
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The exit status (128 + signal for a signal), once it has ended within `limit`.
  std::optional<int> wait_exit(Clock::duration limit) {
    // Polls, because waitpid has no time limit of its own. The process is asked about before the
    // clock is checked, so even a very short limit notices one that has already ended.
    const auto until = Clock::now() + limit;
    // waitpid hands out a status just once. It is kept in status_, and later calls, the
    // destructor's among them, return or test that one.
    while (!status_) {
      int wait_status = 0;
      if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) {
        // The shell's convention: an end by SIGKILL, signal 9, gives 137 and one by SIGTERM,
        // signal 15, gives 143. An exit with code 143 reads the same.
        status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        break;
      }
      if (Clock::now() > until) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Empty when the time ran out with the process still running, so comparing it with a number
    // then fails the test.
    return status_;
  }

  [[nodiscard]] std::string stderr_text() const { return file_text(stderr_path_); }

 private:
  fs::path stderr_path_;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

// Waits until 127.0.0.1:port takes connections, 30 s at most.
bool listening(std::uint16_t port) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    try {
      // Opening a connection is the whole probe, closed again at once. It works while dockerd is
      // still starting, which answers() would sit out.
      RawClient probe(port);
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

std::string ping(std::uint16_t port) {
  return "GET /_ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Waits until the guard on `port` passes a ping through, 30 s at most.
bool answers(std::uint16_t port) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    try {
      // The body is compared, not just the connection made: the guard accepts connections before
      // dockerd is ready and may answer 503 until then.
      if (round_trip(port, ping(port)).body == "OK") {
        return true;
      }
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// `more` goes to the guard and `fake_arguments` to the fake dockerd. The "--" between them divides
// the two, so the order in which the list is put together matters.
std::vector<std::string> fake_guard_arguments(const TempFolder& folder, std::uint16_t port,
                                              std::vector<std::string> more = {},
                                              std::vector<std::string> fake_arguments = {}) {
  std::vector<std::string> arguments{"--port", std::to_string(port), "--socket",
                                     (folder.path() / "docker.sock").string(), "--log",
                                     (folder.path() / "guard.log").string(), "--dockerd", fake_dockerd};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back("--");
  // Gives the tests the process id of the guard's child, which they cannot learn from posix_spawn.
  arguments.push_back("--pidfile");
  arguments.push_back((folder.path() / "fake.pid").string());
  arguments.insert(arguments.end(), fake_arguments.begin(), fake_arguments.end());
  return arguments;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(GuardStart, APortInUseStartsNoDaemon) {
  constexpr std::uint16_t port = 23785;
  TempFolder folder;
  boost::asio::io_context io;
  // Bound and listening before the guard is started, so the guard's own bind is certain to meet a
  // port in use.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), port});
  // The fake dockerd is given the path of a file to mark its start with. That the file is missing
  // at the end shows that the guard never ran it.
  Guard guard(folder.path(), fake_guard_arguments(folder, port, {}, {"--started", (folder.path() / "started").string()}));
  EXPECT_EQ(guard.wait_exit(std::chrono::seconds(10)), 1);
  const std::string said = guard.stderr_text();
  // The whole text is compared, so an extra line, such as one about a started dockerd, fails the
  // test as well.
  EXPECT_EQ(said, "zarured-guard: 127.0.0.1:23785 is already in use (an engine may already serve there); "
                  "dockerd is not started\n");
  EXPECT_FALSE(fs::exists(folder.path() / "started"));
}

TEST(GuardStart, EndsWhenDockerdEnds) {
  constexpr std::uint16_t port = 23786;
  TempFolder folder;
  Guard guard(folder.path(), fake_guard_arguments(folder, port));
  ASSERT_TRUE(answers(port)) << guard.stderr_text();
  // Read only after answers() has returned true: the fake has then started and written its pid
  // file.
  const pid_t fake = std::stoi(file_text(folder.path() / "fake.pid"));
  ::kill(fake, SIGKILL);
  // The guard ends with dockerd's status, and the port is free for the next engine.
  EXPECT_EQ(guard.wait_exit(std::chrono::seconds(10)), 128 + SIGKILL);
  // 137 is 128 + 9, SIGKILL's number: the guard reports the child's end in the same form in which
  // it ends itself.
  EXPECT_NE(guard.stderr_text().find("zarured-guard: dockerd ended with status 137\n"), std::string::npos)
      << guard.stderr_text();
  boost::asio::io_context io;
  // The constructor opens, binds and listens, and throws if the port is still held. It sets
  // address reuse, so connections in TIME_WAIT do not get in the way.
  EXPECT_NO_THROW(boost::asio::ip::tcp::acceptor(io, {boost::asio::ip::address_v4::loopback(), port}));
}

TEST(GuardStart, StopsDockerdBeforeItEnds) {
  // A real dockerd with a container running, as the distribution has it.
  constexpr std::uint16_t port = 23787;
  TempFolder folder;
  const fs::path dir = folder.path();
  // An empty configuration of its own keeps the machine's daemon.json out of the test.
  std::ofstream(dir / "daemon.json") << "{}";
  // The data, the runtime state, the pid file and the socket lie in the test's folder, and bridge,
  // iptables and forwarding are off. The daemon can so run beside another engine without changing
  // the machine's network.
  Guard guard(folder.path(), {"--port", std::to_string(port), "--socket", (dir / "docker.sock").string(), "--log",
                       (dir / "guard.log").string(), "--", "--data-root", (dir / "data").string(), "--exec-root",
                       (dir / "exec").string(), "--pidfile", (dir / "dockerd.pid").string(), "--config-file",
                       (dir / "daemon.json").string(), "--bridge=none", "--iptables=false", "--ip-forward=false",
                       "--ip-masq=false", "--storage-driver=vfs"});
  ASSERT_TRUE(answers(port)) << guard.stderr_text();
  const pid_t dockerd = std::stoi(file_text(dir / "dockerd.pid"));
  // dockerd starts containerd as its own child and keeps its pid file under the exec root. Both
  // ids are read now, while the files still exist.
  const pid_t containerd = std::stoi(file_text(dir / "exec/containerd/containerd.pid"));
  ASSERT_TRUE(alive(dockerd));
  ASSERT_TRUE(alive(containerd));

  ::kill(guard.pid(), SIGTERM);
  // Also reaps the guard, so the checks after it look at a moment when the guard is certainly
  // gone.
  const auto status = guard.wait_exit(std::chrono::seconds(90));
  ASSERT_TRUE(status) << guard.stderr_text();
  // The guard has waited for dockerd: nothing of the engine is left once the guard is gone.
  EXPECT_FALSE(alive(dockerd));
  EXPECT_FALSE(alive(containerd));
  EXPECT_EQ(*status, 0);
  const std::string said = guard.stderr_text();
  const auto stopping = said.find("zarured-guard: stopping dockerd\n");
  const auto ended = said.find("zarured-guard: dockerd ended with status 0\n");
  EXPECT_NE(stopping, std::string::npos) << said;
  EXPECT_NE(ended, std::string::npos) << said;
  // Compares places in the text: the stop must be announced before dockerd's end is reported.
  EXPECT_LT(stopping, ended);
  // A mount left under the folder would mean an unfinished shutdown, and would also hinder the
  // folder's removal.
  EXPECT_EQ(file_text("/proc/self/mounts").find(dir.string()), std::string::npos);
}

// Runs the guard's `--stop` beside a serving guard: its exit status, its standard error in `said`.
int ask_to_stop(const TempFolder& folder, std::string& said) {
  const fs::path err = folder.path() / "stop.err";
  // Only --socket is given. --stop works out the control socket from its folder, just as the
  // serving guard did, and so finds this guard and not another one on the machine.
  std::vector<std::string> words{guard_program, "--stop", "--socket", (folder.path() / "docker.sock").string()};
  std::vector<char*> argv;
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, guard_program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + guard_program);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read after waitpid, when the process can write nothing more.
  said = file_text(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(GuardStart, StopsWhenAskedOnItsControlSocketAsOnSigterm) {
  constexpr std::uint16_t port = 23788;
  TempFolder folder;
  Guard guard(folder.path(), fake_guard_arguments(folder, port));
  ASSERT_TRUE(answers(port)) << guard.stderr_text();
  const fs::path control = folder.path() / "zarured-guard.sock";
  // Root's alone.
  ASSERT_TRUE(fs::is_socket(control));
  // owner_all is 0700. The mask leaves the other mode bits out of the comparison, while bits for
  // the group or others would fail it.
  EXPECT_EQ(fs::status(control).permissions() & fs::perms::all, fs::perms::owner_all);

  {
    // Anything but the stop's line stops nothing.
    boost::asio::io_context io;
    // Closed at the end of this block, so the guard sees a complete line that is not the stop's
    // and then the end of the connection.
    boost::asio::local::stream_protocol::socket other(io);
    other.connect(control.string());
    boost::asio::write(other, boost::asio::buffer(std::string("GET /_ping HTTP/1.1\r\n\r\n")));
  }
  // Gives the guard time to act on the line. Without the pause the check below could pass before
  // the guard had read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(answers(port)) << guard.stderr_text();

  std::string said;
  const auto asked = Clock::now();
  EXPECT_EQ(ask_to_stop(folder, said), 0) << said;
  // --stop returns once the guard has ended, having stopped dockerd first.
  EXPECT_EQ(guard.wait_exit(std::chrono::milliseconds(100)), 128 + SIGTERM) << guard.stderr_text();
  std::printf("stopped %.2f s after the ask\n", seconds_since(asked));
  const std::string log = guard.stderr_text();
  const auto ask = log.find("zarured-guard: asked to stop on the control socket\n");
  const auto stopping = log.find("zarured-guard: stopping dockerd\n");
  const auto ended = log.find("zarured-guard: dockerd ended with status 143\n");
  EXPECT_NE(ask, std::string::npos) << log;
  EXPECT_LT(ask, stopping) << log;
  EXPECT_LT(stopping, ended) << log;
  // The other connection asked nothing.
  EXPECT_EQ(log.find("asked to stop", stopping), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(control));

  // Nothing runs: a stop asked again has nothing to do.
  EXPECT_EQ(ask_to_stop(folder, said), 0);
  EXPECT_EQ(said, "zarured-guard: no engine runs here\n");
}

TEST(GuardStart, RequestsWaitForAStartingDockerdThenGet503) {
  constexpr std::uint16_t port = 23788;
  TempFolder folder;
  // dockerd takes 4 s to answer; a request waits 3 s at most.
  const auto start = Clock::now();
  Guard guard(folder.path(), fake_guard_arguments(folder, port, {"--start-wait", "3"}, {"--delay", "4"}));
  // Not answers(), which would wait until dockerd is ready and leave nothing of the start to test.
  ASSERT_TRUE(listening(port));

  const auto first_sent = Clock::now();
  const Answer first = round_trip(port, ping(port));
  const double first_waited = seconds_since(first_sent);
  EXPECT_EQ(first.status, 503u) << first.body << first.error;
  EXPECT_EQ(boost::json::parse(first.body).at("message").as_string(), "the engine is starting");
  // The bounds lie around the 3 s of --start-wait. Staying under 3.9 s also tells this answer from
  // one that waited for dockerd's 4 s.
  EXPECT_GE(first_waited, 2.9);
  EXPECT_LT(first_waited, 3.9);

  // Sent at about 3 s, answered once dockerd answers at about 4 s.
  const auto second_sent = Clock::now();
  const Answer second = round_trip(port, ping(port));
  EXPECT_EQ(second.status, 200u) << second.body << second.error;
  EXPECT_EQ(second.body, "OK");
  // About 1 s is left of dockerd's delay when this is sent. The low bound allows for a slow start
  // of the guard while still showing that the request was held and not answered at once.
  EXPECT_GE(seconds_since(second_sent), 0.3);
  EXPECT_GE(seconds_since(start), 4.0);
  EXPECT_NE(file_text(folder.path() / "guard.log").find(" 503 \"GET /_ping\" the engine is starting"),
            std::string::npos);
}

TEST(GuardStart, AnswersConnectionsOverTheBoundAtOnce) {
  constexpr std::uint16_t port = 23789;
  TempFolder folder;
  Guard guard(folder.path(), fake_guard_arguments(folder, port, {"--max-connections", "3"}));
  ASSERT_TRUE(answers(port)) << guard.stderr_text();

  // Three open connections, each served once and kept alive.
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<RawClient>(port));
    open.back()->send(ping(port));
    // Reading the answer makes sure that the guard has taken the connection in before the next one
    // is opened.
    ASSERT_EQ(open.back()->read_answer().body, "OK");
  }
  const auto sent = Clock::now();
  RawClient over(port);
  over.send(ping(port));
  const Answer refused = over.read_answer();
  // A connection over the bound is answered and closed at once, not queued until another one ends.
  EXPECT_LT(seconds_since(sent), 1.0);
  EXPECT_EQ(refused.status, 503u) << refused.error;
  EXPECT_NE(boost::json::parse(refused.body).at("message").as_string().find("too many connections"),
            std::string::npos);
  EXPECT_TRUE(over.closed_by_peer());

  // One closes: a new connection is served again.
  open.pop_back();
  bool served = false;
  // The guard learns of the closed connection a little later than the test closes it, so a few
  // refusals are allowed: up to 100 tries, 20 ms apart.
  for (int i = 0; i < 100 && !served; ++i) {
    RawClient again(port);
    again.send(ping(port));
    served = again.read_answer().status == 200;
    if (!served) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(served);
}

TEST(GuardStart, LimitsTheTimeForAHeadAndBetweenRequests) {
  constexpr std::uint16_t port = 23789;
  TempFolder folder;
  // The two limits differ, so the time that passes tells which of them closed a connection: about
  // 1 s for a head, about 2 s between requests.
  Guard guard(folder.path(), fake_guard_arguments(folder, port, {"--head-time", "1", "--idle-time", "2"}));
  ASSERT_TRUE(answers(port)) << guard.stderr_text();
  {
    SCOPED_TRACE("a head begun and not finished: 408");
    RawClient slow(port);
    const auto sent = Clock::now();
    // The blank line that ends a head is missing, so the guard keeps waiting for more of it.
    slow.send("GET /_ping HTTP/1.1\r\nHost: 127.0.0.1:23789\r\n");
    const Answer answer = slow.read_answer();
    EXPECT_EQ(answer.status, 408u) << answer.error;
    EXPECT_GE(seconds_since(sent), 0.9);
    EXPECT_LT(seconds_since(sent), 3.0);
    EXPECT_TRUE(slow.closed_by_peer());
  }
  {
    SCOPED_TRACE("a new connection that sends nothing: closed after the head time, without an answer");
    RawClient silent(port);
    const auto opened = Clock::now();
    // An empty result means closed without a 408: the client has sent no part of a request that
    // could be answered.
    EXPECT_EQ(silent.read_to_end(), "");
    EXPECT_GE(seconds_since(opened), 0.9);
    EXPECT_LT(seconds_since(opened), 3.0);
  }
  {
    SCOPED_TRACE("a kept-alive connection: closed after the idle time, without an answer");
    RawClient idle(port);
    idle.send(ping(port));
    ASSERT_EQ(idle.read_answer().body, "OK");
    const auto answered = Clock::now();
    EXPECT_EQ(idle.read_to_end(), "");
    // More than the 1 s of the head time, so a connection that has been served once is held to the
    // idle time and not to the limit for a new one.
    EXPECT_GE(seconds_since(answered), 1.9);
    EXPECT_LT(seconds_since(answered), 4.0);
  }
}

}  // namespace
}  // namespace zarured::guard::test
