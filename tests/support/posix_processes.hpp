#pragma once

// Helpers for tests that run programs against the fake "wsl" of tools/wsl/instant:
// temporary directories, the fake's call records, and starting a program with a
// chosen environment, working directory and standard streams.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_wsl_log.hpp"

extern char** environ;

namespace zarured::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder of the fake's executable, named "wsl".
inline fs::path fake_wsl_dir() { return FAKE_WSL_DIR; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zarured-startup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// This process's environment with `changes` applied; an empty value removes the variable.
inline std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) {
      env[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) {
    out.push_back(name + "=" + value);
  }
  return out;
}

enum class Stream { File, Pipe, BrokenPipe, Closed };

struct Launch {
  fs::path program;
  fs::path cwd;
  std::vector<std::string> env;
  Stream out = Stream::File;
  Stream err = Stream::File;
  fs::path out_file;  // for Stream::File
  fs::path err_file;
};

struct Launched {
  pid_t pid = -1;
  int out_pipe = -1;  // read end, for Stream::Pipe
};

// Starts `launch.program` with no arguments. Everything the child needs is
// prepared before fork: after it, only async-signal-safe calls.
inline Launched start(const Launch& launch) {
  std::vector<std::string> env_storage = launch.env;
  std::vector<char*> envp;
  for (auto& entry : env_storage) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string program = launch.program.string();
  char* argv[] = {program.data(), nullptr};
  const std::string cwd = launch.cwd.string();

  auto open_stream = [](Stream kind, const fs::path& file, int (&pipe_fds)[2]) {
    pipe_fds[0] = pipe_fds[1] = -1;
    if (kind == Stream::File) {
      pipe_fds[1] = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    } else if (kind == Stream::Pipe || kind == Stream::BrokenPipe) {
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
      }
      if (kind == Stream::BrokenPipe) {
        ::close(pipe_fds[0]);
        pipe_fds[0] = -1;
      }
    }
  };
  int out[2];
  int err[2];
  open_stream(launch.out, launch.out_file, out);
  open_stream(launch.err, launch.err_file, err);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (launch.out == Stream::Closed) {
      ::close(1);
    } else {
      dup2(out[1], 1);
    }
    if (launch.err == Stream::Closed) {
      ::close(2);
    } else {
      dup2(err[1], 2);
    }
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  for (const int fd : {out[1], err[1], err[0]}) {
    if (fd != -1) {
      ::close(fd);
    }
  }
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  return Launched{pid, out[0]};
}

// Waits for the child `pid` up to `limit`; kills it and returns nothing when it has not ended by then.
inline std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return status;
    }
    if (done == -1 || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
}

inline std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// True while `pid` exists and is not a zombie.
inline bool running(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) {
    return false;
  }
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// True once `pid` no longer exists at all (ended and reaped).
inline bool gone_within(long pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!fs::exists("/proc/" + std::to_string(pid))) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace zarured::test
