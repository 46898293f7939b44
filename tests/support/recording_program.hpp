#pragma once

// A program of a given name first on PATH that writes how it was started (its argument count,
// then each argument on a line of its own) to a file, for tests of what the program starts
// without waiting (a browser, a terminal). POSIX only.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

namespace zarured::test {

class RecordingProgram {
 public:
  explicit RecordingProgram(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("zarured-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    const auto script = dir_ / name;
    const auto partial = (dir_ / "args.tmp").string();
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << partial << "\"\nmv \"" << partial
                          << "\" \"" << args_file().string() << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  RecordingProgram(const RecordingProgram&) = delete;
  RecordingProgram& operator=(const RecordingProgram&) = delete;
  ~RecordingProgram() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  [[nodiscard]] std::filesystem::path args_file() const { return dir_ / "args"; }

  // How it was started; waits up to 10 s for it, as nothing else does. Empty when it was not.
  [[nodiscard]] std::string wait_for_args(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(args_file()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(args_file());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace zarured::test
