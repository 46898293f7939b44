#pragma once

#include <string>
#include <vector>

namespace zarured::platform {

// A started child process that nobody waits for. Releasing the handle, or
// destroying it, never stops the child.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  // Lets go of the child: it keeps running, also after this program has ended.
  void release() noexcept;

  // The child's process id, or 0 once released. Once the child has ended the
  // id may belong to another process.
  [[nodiscard]] long pid() const noexcept { return pid_; }

 private:
  friend Child spawn(const std::string& program, const std::vector<std::string>& args);
#ifdef _WIN32
  friend Child spawn_in_console(const std::string& program, const std::vector<std::string>& args);
#endif
  // Lets go of the platform's handles to the child, if it has any.
  void close_native() noexcept;

  // The platform's handles to the child: none on POSIX.
  struct Native {
#ifdef _WIN32
    void* process = nullptr;
    void* thread = nullptr;
#endif
  };

  long pid_ = 0;
  Native native_;
};

// Starts `program`, found the way the platform finds programs (PATH), with
// `args` as its arguments, each passed as exactly one argument and never
// through a shell. The child inherits standard input, output and error, the
// working directory and the environment, and no other open file or socket. Waits for it and returns its exit
// status; a child ended by a signal counts as 128 + the signal's number.
// Throws std::system_error when it cannot be started or waited for.
[[nodiscard]] int run(const std::string& program, const std::vector<std::string>& args);

// Starts `program` like run() but does not wait for it. The child gets a
// process group of its own, so that a Ctrl-C meant for this program does not
// reach it. It never lingers as a zombie while this program runs, and it
// keeps running after this program has ended.
// Throws std::system_error when it cannot be started.
[[nodiscard]] Child spawn(const std::string& program, const std::vector<std::string>& args);

#ifdef _WIN32
// Windows: starts `program` like spawn() but in a console window of its own, whose streams
// are its standard streams; it inherits no handle of this program.
[[nodiscard]] Child spawn_in_console(const std::string& program, const std::vector<std::string>& args);
#endif

}  // namespace zarured::platform
