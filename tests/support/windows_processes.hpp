#pragma once

// Helpers for the Windows tests: temporary folders, the fake "wsl" and its
// call records, and starting a program with a chosen environment, working
// directory and standard streams.

#include <windows.h>

#include <chrono>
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

namespace zarured::wintest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder of this test program, which also holds the start-up drivers.
inline fs::path exe_dir() {
  std::wstring buffer(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(size);
  return fs::path(buffer).parent_path();
}

// Folder of the fake's executable, wsl.exe.
inline fs::path fake_wsl_dir() { return (exe_dir() / FAKE_WSL_REL).lexically_normal(); }

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("zarured-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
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

using test::Call;
using test::lines_of;
using test::read_calls;
using test::read_text;

inline std::wstring wide(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// This process's environment block with `changes` applied (names compared
// without case, as Windows does); an empty value removes the variable.
inline std::wstring environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name_utf8, value] : changes) {
    const std::wstring name = wide(name_utf8);
    std::erase_if(entries, [&](const std::wstring& entry) {
      // "=C:=C:\\dir" entries keep the current folder per drive: their name starts after the first '='.
      const auto equals = entry.find(L'=', 1);
      return equals != std::wstring::npos && same_name(entry.substr(0, equals), name);
    });
    if (!value.empty()) {
      entries.push_back(name + L"=" + wide(value));
    }
  }
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The value of a variable of this process's environment, or "".
inline std::string environment_value(const char* name) {
  const std::wstring wname = wide(name);
  const DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wname.c_str(), value.data(), size));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

// Sets a variable of this process's environment (the one children inherit)
// for the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(wide(name)) {
    if (GetEnvironmentVariableW(name_.c_str(), nullptr, 0) != 0) {
      old_ = environment_value(name);
    }
    SetEnvironmentVariableW(name_.c_str(), wide(value).c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? wide(*old_).c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::string> old_;
};

// How a started program's standard output or error is connected.
enum class Stream { File, None };

struct Launch {
  fs::path program;
  fs::path cwd;
  std::map<std::string, std::string> env_changes;
  Stream out = Stream::File;
  Stream err = Stream::File;
  fs::path out_file;
  fs::path err_file;
  DWORD flags = 0;  // creation flags
};

// A started program; closes its handle when destroyed.
class Process {
 public:
  explicit Process(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { CloseHandle(process_); }

  [[nodiscard]] DWORD pid() const { return pid_; }

  // Waits up to `limit` for the exit status; ends the program and returns nothing when it is still running then.
  std::optional<DWORD> wait(std::chrono::milliseconds limit = 60s) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, INFINITE);
      return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
  }

 private:
  HANDLE process_;
  DWORD pid_;
};

inline HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path.string());
  }
  return file;
}

// Starts `launch.program` with no arguments, standard input from NUL.
inline Process start(const Launch& launch) {
  const HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = launch.out == Stream::File ? inheritable_file(launch.out_file, GENERIC_WRITE, CREATE_ALWAYS)
                                                : nullptr;
  const HANDLE err = launch.err == Stream::File ? inheritable_file(launch.err_file, GENERIC_WRITE, CREATE_ALWAYS)
                                                : nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring command_line = L"\"" + launch.program.wstring() + L"\"";
  std::wstring env = environment_with(launch.env_changes);
  const std::wstring cwd = launch.cwd.wstring();
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(launch.program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | launch.flags, env.data(), cwd.c_str(), &startup, &info);
  const DWORD error = GetLastError();
  for (const HANDLE handle : {in, out, err}) {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
  if (!started) {
    throw std::runtime_error("CreateProcessW failed for " + launch.program.string() + ": " + std::to_string(error));
  }
  CloseHandle(info.hThread);
  return Process(info.hProcess, info.dwProcessId);
}

// True while the process `pid` runs.
inline bool running(unsigned long pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    return false;
  }
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

// Ends the process `pid`, one this test started, and waits until it has ended.
inline void end_process(unsigned long pid) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    return;
  }
  TerminateProcess(process, 99);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

// True when this program runs under Wine rather than Windows.
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Waits until `done()` holds or `limit` has passed; returns whether it held.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace zarured::wintest
