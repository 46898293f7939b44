#ifdef _WIN32

#include "platform/process.hpp"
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

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zarured::platform {

namespace {

[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Calls `get(buffer, size)`, a Win32 function that returns the length it wrote, or the size
// it needs, or the size given when the text was cut short; grows the buffer until it fits.
template <class Get>
std::wstring read_text(Get get) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(static_cast<std::size_t>(length) * 2);
  }
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring folder_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

// Finds `program` where Windows looks for a program without a path: the folder of this
// program, the system folders, then the folders on PATH, adding ".exe" when the name has
// no extension. The current directory is left out: the program runs in the user's working
// folder, and a "wsl.exe" placed there must not be run in place of the system's.
std::wstring find_program(const std::wstring& program) {
  const auto name_start = program.find_last_of(L"\\/:");
  const bool has_folder = name_start != std::wstring::npos;
  const bool has_extension =
      program.find(L'.', has_folder ? name_start + 1 : 0) != std::wstring::npos;
  const std::wstring file = has_extension ? program : program + L".exe";
  if (has_folder) {
    if (is_file(file)) {
      return file;
    }
    throw std::system_error(ERROR_FILE_NOT_FOUND, std::system_category(), "program not found");
  }

  std::vector<std::wstring> folders;
  folders.push_back(folder_of(read_text([](wchar_t* buffer, DWORD size) {
    return GetModuleFileNameW(nullptr, buffer, size);
  })));
  folders.push_back(read_text([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); }));
  const std::wstring windows =
      read_text([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
  if (!windows.empty()) {
    folders.push_back(windows + L"\\System");
    folders.push_back(windows);
  }
  const std::wstring path =
      read_text([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"PATH", buffer, size); });
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find(L';', start);
    if (end == std::wstring::npos) {
      end = path.size();
    }
    std::wstring folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    folders.push_back(std::move(folder));
    start = end + 1;
  }

  for (const auto& folder : folders) {
    if (folder.empty()) {
      continue;
    }
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') {
      candidate += L'\\';
    }
    candidate += file;
    if (is_file(candidate)) {
      return candidate;
    }
  }
  throw std::system_error(ERROR_FILE_NOT_FOUND, std::system_category(), "program not found");
}

namespace {

// Inheritable copies of this program's standard handles, handed to the child and to it alone.
class StandardHandles {
 public:
  StandardHandles() {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (std::size_t i = 0; i < 3; ++i) {
      const HANDLE own = GetStdHandle(which[i]);
      HANDLE copy = nullptr;
      // A missing or unusable handle leaves the child's stream unconnected, as ours is.
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        handles_[i] = copy;
        inherited_.push_back(copy);
      }
    }
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;
  ~StandardHandles() {
    for (const HANDLE handle : inherited_) {
      CloseHandle(handle);
    }
  }

  [[nodiscard]] HANDLE operator[](std::size_t i) const { return handles_[i]; }
  [[nodiscard]] std::vector<HANDLE>& inherited() { return inherited_; }

 private:
  HANDLE handles_[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> inherited_;
};

// Limits the handles a child inherits to a given list, so that no other inheritable
// handle of this program (sockets of running jobs, say) leaks into it.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      throw_last_error("InitializeProcThreadAttributeList");
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD error = GetLastError();
      DeleteProcThreadAttributeList(list_);
      throw std::system_error(static_cast<int>(error), std::system_category(), "UpdateProcThreadAttribute");
    }
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;
  ~HandleListAttribute() { DeleteProcThreadAttributeList(list_); }

  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// How a child is started: waited for, let go on its own, or let go in a console of its own.
enum class Start { Waited, OwnGroup, OwnConsole };

PROCESS_INFORMATION start(const std::string& program, const std::vector<std::string>& args, Start how) {
  const std::wstring wide_program = widen(program);
  const std::wstring application = find_program(wide_program);
  std::vector<std::wstring> wide_args;
  wide_args.reserve(args.size());
  for (const auto& arg : args) {
    wide_args.push_back(widen(arg));
  }
  std::wstring command_line = windows_command_line(wide_program, wide_args);

  if (how == Start::OwnConsole) {
    // The new console's own streams, no handle of ours, and Ctrl-C in that window for it alone.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
      throw_last_error("CreateProcessW");
    }
    return process;
  }

  StandardHandles standard;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0];
  startup.StartupInfo.hStdOutput = standard[1];
  startup.StartupInfo.hStdError = standard[2];

  // This is a windowed program, usually without a console. A console program started from
  // it would get a console window of its own: instead it gets no console, like this program,
  // and its standard streams are ours. When this program does have a console, the child
  // shares it.
  DWORD flags = GetConsoleCP() == 0 ? DETACHED_PROCESS : 0;
  if (how == Start::OwnGroup) {
    flags |= CREATE_NEW_PROCESS_GROUP;
  }
  std::optional<HandleListAttribute> handle_list;
  if (!standard.inherited().empty()) {
    handle_list.emplace(standard.inherited());
    startup.lpAttributeList = handle_list->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line: it gets a buffer of its own.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                      handle_list.has_value() ? TRUE : FALSE, flags, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    throw_last_error("CreateProcessW");
  }
  return process;
}

}  // namespace

void Child::close_native() noexcept {
  // Closing our handles does not end the process.
  if (native_.thread != nullptr) {
    CloseHandle(native_.thread);
  }
  if (native_.process != nullptr) {
    CloseHandle(native_.process);
  }
}

int run(const std::string& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION process = start(program, args, Start::Waited);
  CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code);
  const DWORD error = GetLastError();
  CloseHandle(process.hProcess);
  if (!ended) {
    throw std::system_error(static_cast<int>(error), std::system_category(), "waiting for the child");
  }
  // Exit codes above INT_MAX (NTSTATUS values of a crash) stay non-zero.
  return static_cast<int>(code);
}

Child spawn(const std::string& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION process = start(program, args, Start::OwnGroup);
  Child child;
  child.pid_ = static_cast<long>(process.dwProcessId);
  child.native_.process = process.hProcess;
  child.native_.thread = process.hThread;
  return child;
}

Child spawn_in_console(const std::string& program, const std::vector<std::string>& args) {
  const PROCESS_INFORMATION process = start(program, args, Start::OwnConsole);
  Child child;
  child.pid_ = static_cast<long>(process.dwProcessId);
  child.native_.process = process.hProcess;
  child.native_.thread = process.hThread;
  return child;
}

}  // namespace zarured::platform

#endif  // _WIN32
