#include "platform/process.hpp"

#include <dirent.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace zarured::platform {

namespace {

// Owns a posix_spawnattr_t.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_process_group) {
    if (const int error = posix_spawnattr_init(&attr_); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawnattr_init");
    }
    // This program ignores SIGPIPE, and ignored signals are inherited: give the child the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    check(posix_spawnattr_setsigdefault(&attr_, &defaults), "posix_spawnattr_setsigdefault");
    // The calling thread may block signals (worker threads block them all); the child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    check(posix_spawnattr_setsigmask(&attr_, &none), "posix_spawnattr_setsigmask");
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_process_group) {
      check(posix_spawnattr_setpgroup(&attr_, 0), "posix_spawnattr_setpgroup");
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    check(posix_spawnattr_setflags(&attr_, flags), "posix_spawnattr_setflags");
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }

  [[nodiscard]] const posix_spawnattr_t* get() const noexcept { return &attr_; }

 private:
  void check(int error, const char* what) {
    if (error != 0) {
      posix_spawnattr_destroy(&attr_);
      throw std::system_error(error, std::generic_category(), what);
    }
  }
  posix_spawnattr_t attr_{};
};

// Owns a posix_spawn_file_actions_t that leaves the child the standard streams alone:
// every other descriptor of this program (a pooled connection, a file) is closed in the
// child, whether or not it was opened close-on-exec.
class OnlyStandardStreams {
 public:
  OnlyStandardStreams() {
    if (const int error = posix_spawn_file_actions_init(&actions_); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_init");
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    check(posix_spawn_file_actions_addclosefrom_np(&actions_, 3), "posix_spawn_file_actions_addclosefrom_np");
#else
    // Without closefrom: the descriptors open now, each closed in the child.
    for (const int fd : open_descriptors()) {
      if (fd > 2) {
        check(posix_spawn_file_actions_addclose(&actions_, fd), "posix_spawn_file_actions_addclose");
      }
    }
#endif
  }
  OnlyStandardStreams(const OnlyStandardStreams&) = delete;
  OnlyStandardStreams& operator=(const OnlyStandardStreams&) = delete;
  ~OnlyStandardStreams() { posix_spawn_file_actions_destroy(&actions_); }

  [[nodiscard]] const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

 private:
#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)))
  static std::vector<int> open_descriptors() {
    std::vector<int> fds;
    if (DIR* dir = opendir("/dev/fd")) {
      const int own = dirfd(dir);
      while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != own) {
          fds.push_back(fd);
        }
      }
      closedir(dir);
    }
    return fds;
  }
#endif
  void check(int error, const char* what) {
    if (error != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      throw std::system_error(error, std::generic_category(), what);
    }
  }
  posix_spawn_file_actions_t actions_{};
};

pid_t start(const std::string& program, const std::vector<std::string>& args, bool own_process_group) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  // A NUL would silently cut the name or an argument short.
  if (program.find('\0') != std::string::npos) {
    throw std::system_error(ENOENT, std::generic_category(), "program name holds a NUL character");
  }
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      throw std::system_error(EINVAL, std::generic_category(), "argument holds a NUL character");
    }
  }

  const SpawnAttributes attributes(own_process_group);
  const OnlyStandardStreams file_actions;
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), file_actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), program);
  }
  return pid;
}

// Waits for `pid` only, so that waits for other children are not disturbed.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "waitpid");
    }
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

}  // namespace

void Child::close_native() noexcept {}

int run(const std::string& program, const std::vector<std::string>& args) {
  return wait_for(start(program, args, false));
}

Child spawn(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = start(program, args, true);
  // A reaper for this child alone collects it when it ends, so that it does not stay a
  // zombie while this program runs. It does not hold the child back: when this program
  // ends first, the child is handed to init and goes on.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The child runs all the same; once ended it stays a zombie until this program exits.
  }
  Child child;
  child.pid_ = pid;
  return child;
}

}  // namespace zarured::platform
