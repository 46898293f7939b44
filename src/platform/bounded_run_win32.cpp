/*
 * Runs one command on Windows with its standard input taken from a file, a capped amount of its
 * output kept, and a time limit on the whole run. run_bounded prepares the three standard handles,
 * starts the child with exactly those handles, then alternates between reading the pipe and
 * waiting briefly on the child. It returns when the child has ended or, after the deadline, once
 * it has killed it. OwnedHandle closes the handles on each way out, also when an error is thrown.
 */
#ifdef _WIN32

#include "platform/bounded_run.hpp"
#include "platform/program_search_win32.hpp"
#include "platform/wide_text.hpp"
#include "platform/windows_command_line.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace zarured::platform {

namespace {

// How often a pipe without data, and a command whose output has closed, are looked at again.
constexpr DWORD poll_ms = 10;
// A killed command ends at once; room for a busy machine.
constexpr DWORD kill_wait_ms = 10000;

[[noreturn]] void fail_with_last_error(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Null is the one empty state: CreateFileW reports failure as INVALID_HANDLE_VALUE, which the
// constructor turns into null, so callers test for null alone.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  // The swap leaves the old handle in the source, which closes it when it is destroyed.
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedHandle() { reset(); }
  void reset() noexcept {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }
  [[nodiscard]] HANDLE get() const noexcept { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// An inheritable copy of one of this program's standard handles, or none.
OwnedHandle inheritable_standard(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  // The copy is inheritable while the program's own handle keeps its setting.
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return OwnedHandle(copy);
  }
  return {};
}

// Milliseconds until the deadline, rounded down and never below 0: a deadline 5 ms past, cast
// unclamped, would become a wait of 4294967291 ms.
DWORD left_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

BoundedOutcome run_bounded(const std::string& program, const std::vector<std::string>& args,
                           const BoundedCommand& command) {
  const std::wstring application = find_program(widen(program));
  std::vector<std::wstring> wide_args;
  for (const auto& arg : args) {
    wide_args.push_back(widen(arg));
  }
  // Not const, because CreateProcessW may write into the command line buffer it is given.
  std::wstring command_line = windows_command_line(widen(program), wide_args);

  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
  OwnedHandle input = command.input_file.empty() ? inheritable_standard(STD_INPUT_HANDLE)
                                            : OwnedHandle(CreateFileW(widen(command.input_file).c_str(), GENERIC_READ,
                                                                 FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only a named file that cannot be opened is an error; a program without a standard input passes
  // none on.
  if (!command.input_file.empty() && input.get() == nullptr) {
    fail_with_last_error("opening the command's input");
  }
  OwnedHandle read_end;
  OwnedHandle output;
  if (command.output_limit > 0) {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, 0)) {
      fail_with_last_error("CreatePipe");
    }
    read_end = OwnedHandle(r);
    output = OwnedHandle(w);
    // Our end stays ours.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    output = inheritable_standard(STD_OUTPUT_HANDLE);
  }
  const OwnedHandle error = inheritable_standard(STD_ERROR_HANDLE);

  // The child inherits these handles and no other of this program.
  std::vector<HANDLE> handed;
  // Missing streams are left out, as the attribute list takes only real handles. Each entry is a
  // fresh copy or newly opened, so no handle appears twice.
  for (const HANDLE h : {input.get(), output.get(), error.get()}) {
    if (h != nullptr) {
      handed.push_back(h);
    }
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();
  // Without a console of its own, the program starts the child detached, so that a console command
  // does not open a window.
  DWORD flags = GetConsoleCP() == 0 ? DETACHED_PROCESS : 0;
  std::vector<unsigned char> list_buffer;
  if (!handed.empty()) {
    SIZE_T size = 0;
    // This first call only reports the size needed; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list_buffer.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) {
      fail_with_last_error("InitializeProcThreadAttributeList");
    }
    if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.data(),
                                   handed.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(startup.lpAttributeList);
      fail_with_last_error("UpdateProcThreadAttribute");
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  // Inheritance has to be on for the handle list to work; the list then narrows it to the handles
  // in it.
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                      handed.empty() ? FALSE : TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                                      &process);
  // Kept before the list is deleted, since later calls may replace the last error.
  const DWORD start_error = GetLastError();
  if (startup.lpAttributeList != nullptr) {
    DeleteProcThreadAttributeList(startup.lpAttributeList);
  }
  if (!started) {
    throw std::system_error(static_cast<int>(start_error), std::system_category(), "CreateProcessW");
  }
  CloseHandle(process.hThread);
  const OwnedHandle child(process.hProcess);
  // The child's copies are what keep the pipe open now.
  input.reset();
  // While this write end stayed open, the pipe would never report that its writers are gone.
  output.reset();

  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  BoundedOutcome outcome;
  // What the pipe holds now, never a read that could block; false once it is closed.
  const auto read_some = [&read_end, &outcome, &command] {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) {
      return false;
    }
    if (available > 0) {
      std::array<char, 4096> chunk{};
      DWORD got = 0;
      if (!ReadFile(read_end.get(), chunk.data(), std::min<DWORD>(available, chunk.size()), &got, nullptr) ||
          got == 0) {
        return false;
      }
      // Bytes past the limit are still read, so the child does not block on a full pipe. With a
      // limit of 5000 and two chunks of 4096, the first is kept whole, the second has room for
      // 904, and later ones add nothing.
      const std::size_t room = command.output_limit - outcome.output.size();
      outcome.output.append(chunk.data(), std::min<std::size_t>(room, got));
    }
    return true;
  };
  // The output as it comes, until the command ends (a process it left behind may hold the pipe
  // open: what it writes later is not waited for) or the time is up.
  for (;;) {
    std::size_t before = outcome.output.size();
    if (read_end.get() != nullptr && !read_some()) {
      read_end.reset();
    }
    // New output means more may be ready, so the child is then checked without waiting; otherwise
    // the wait is at most 10 ms, or less near the deadline.
    const bool idle = read_end.get() == nullptr || outcome.output.size() == before;
    if (WaitForSingleObject(child.get(), idle ? std::min(poll_ms, left_ms(deadline)) : 0) == WAIT_OBJECT_0) {
      // What it wrote before it ended.
      while (read_end.get() != nullptr && outcome.output.size() < command.output_limit) {
        before = outcome.output.size();
        // The child has ended, so a look that adds nothing means its output is complete.
        if (!read_some() || outcome.output.size() == before) {
          break;
        }
      }
      DWORD code = 0;
      if (!GetExitCodeProcess(child.get(), &code)) {
        fail_with_last_error("GetExitCodeProcess");
      }
      // Codes above the int range turn negative: 0xC0000005, an access violation, becomes
      // -1073741819.
      outcome.status = static_cast<int>(code);
      return outcome;
    }
    // Tested after the wait, so a command that has just ended still gets its status, and even a
    // zero limit allows one look.
    if (left_ms(deadline) == 0) {
      break;
    }
  }
  // Termination is only requested here, hence the wait after it. The status stays empty, which
  // tells the caller that time ran out, and the output read so far is returned.
  TerminateProcess(child.get(), 1);
  WaitForSingleObject(child.get(), kill_wait_ms);
  return outcome;
}

}  // namespace zarured::platform

#endif  // _WIN32
