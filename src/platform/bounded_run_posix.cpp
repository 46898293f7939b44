#include "platform/bounded_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace zarured::platform {

namespace {

// How often the end of a command whose output has closed is looked for.
constexpr std::chrono::milliseconds exit_poll{10};
// A killed command ends at once; room for a busy machine (after it, it is left to end unreaped).
constexpr std::chrono::seconds kill_wait{10};

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

void check(int error, const char* what) {
  if (error != 0) {
    fail(error, what);
  }
}

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_made = false;
  bool actions_made = false;

  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_made) {
      posix_spawnattr_destroy(&attr);
    }
    if (actions_made) {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
};

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() { reset(); }
  void reset() noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// The child's status once it has ended, or nothing while it runs.
std::optional<int> reaped(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  while ((got = waitpid(pid, &status, WNOHANG)) == -1) {
    if (errno != EINTR) {
      fail(errno, "waitpid");
    }
  }
  if (got == 0) {
    return std::nullopt;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

BoundedOutcome run_bounded(const std::string& program, const std::vector<std::string>& args,
                           const BoundedCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      fail(EINVAL, "argument holds a NUL character");
    }
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  Descriptor input;
  if (!command.input_file.empty()) {
    input = Descriptor(::open(command.input_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
      throw std::system_error(errno, std::generic_category(), command.input_file);
    }
  }
  Descriptor read_end;
  Descriptor write_end;
  if (command.output_limit > 0) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
      fail(errno, "pipe2");
    }
    read_end = Descriptor(fds[0]);
    write_end = Descriptor(fds[1]);
  }

  SpawnSetup setup;
  check(posix_spawnattr_init(&setup.attr), "posix_spawnattr_init");
  setup.attr_made = true;
  // SIGPIPE back to its default and no signal blocked, as run() starts its children.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  check(posix_spawnattr_setsigdefault(&setup.attr, &defaults), "posix_spawnattr_setsigdefault");
  sigset_t none;
  sigemptyset(&none);
  check(posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask");
  check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        "posix_spawnattr_setflags");
  check(posix_spawn_file_actions_init(&setup.actions), "posix_spawn_file_actions_init");
  setup.actions_made = true;
  if (input.get() >= 0) {
    check(posix_spawn_file_actions_adddup2(&setup.actions, input.get(), 0), "posix_spawn_file_actions_adddup2");
  }
  if (write_end.get() >= 0) {
    check(posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1), "posix_spawn_file_actions_adddup2");
  }
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), "posix_spawn_file_actions_addclosefrom_np");

  pid_t pid = 0;
  check(posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ), program.c_str());
  input.reset();
  write_end.reset();

  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  const auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return ms.count() > 0 ? ms : std::chrono::milliseconds{0};
  };
  BoundedOutcome outcome;
  // What the pipe holds now, at most one chunk; false once it is closed and drained.
  const auto read_some = [&read_end, &outcome, &command](int wait_ms) {
    pollfd polled{.fd = read_end.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&polled, 1, wait_ms);
    if (ready <= 0) {
      return ready == 0 || errno == EINTR;
    }
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(read_end.get(), chunk.data(), chunk.size());
    if (got <= 0) {
      return got < 0 && errno == EINTR;
    }
    const std::size_t room = command.output_limit - outcome.output.size();
    outcome.output.append(chunk.data(), std::min(room, static_cast<std::size_t>(got)));
    return true;
  };
  // The output as it comes, until the command ends (a process it left behind may hold the pipe
  // open: what it writes later is not waited for) or the time is up.
  for (;;) {
    if (read_end.get() >= 0) {
      if (!read_some(static_cast<int>(std::min(exit_poll, left()).count()))) {
        read_end.reset();
      }
    } else {
      std::this_thread::sleep_for(std::min(exit_poll, left()));
    }
    if ((outcome.status = reaped(pid))) {
      // What it wrote before it ended.
      while (read_end.get() >= 0 && outcome.output.size() < command.output_limit) {
        pollfd polled{.fd = read_end.get(), .events = POLLIN, .revents = 0};
        if (::poll(&polled, 1, 0) <= 0 || !read_some(0)) {
          break;
        }
      }
      return outcome;
    }
    if (left().count() == 0) {
      break;
    }
  }
  ::kill(pid, SIGKILL);
  const auto kill_deadline = std::chrono::steady_clock::now() + kill_wait;
  while (!reaped(pid) && std::chrono::steady_clock::now() < kill_deadline) {
    std::this_thread::sleep_for(exit_poll);
  }
  outcome.status.reset();
  return outcome;
}

}  // namespace zarured::platform
