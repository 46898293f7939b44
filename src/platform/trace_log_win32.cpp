#ifdef _WIN32

#include "platform/trace_log.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace zarured::platform {

namespace {

std::atomic<bool> trace_out{false};
std::atomic<bool> trace_err{false};
// One line at a time: a rotation must not meet a write of another thread.
std::mutex log_mutex;

std::atomic<bool>* flag_of(std::FILE* stream) {
  if (stream == stdout) {
    return &trace_out;
  }
  if (stream == stderr) {
    return &trace_err;
  }
  return nullptr;
}

// %LOCALAPPDATA% as the user's environment has it, else the known folder it stands for.
std::wstring local_app_data() {
  if (const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0); size > 1) {
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size));
    return value;
  }
  PWSTR path = nullptr;
  std::wstring value;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path) == S_OK) {
    value = path;
  }
  CoTaskMemFree(path);
  return value;
}

HANDLE open_for_append(const std::wstring& path) {
  // Other runs may append or rotate meanwhile.
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string stamped(std::string_view line) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[64];
  const auto u = [](WORD value) { return static_cast<unsigned>(value); };
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", u(now.wYear), u(now.wMonth),
                u(now.wDay), u(now.wHour), u(now.wMinute), u(now.wSecond), u(now.wMilliseconds),
                static_cast<unsigned long>(GetCurrentProcessId()));
  std::string text = stamp;
  text += line;
  text += "\r\n";
  return text;
}

void append(std::string_view line) {
  const std::wstring base = local_app_data();
  if (base.empty()) {
    return;
  }
  const std::wstring folder = base + L"\\Zarured";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring log = folder + L"\\zarured.log";

  const std::string text = stamped(line);
  std::lock_guard lock(log_mutex);
  HANDLE file = open_for_append(log);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) > trace_log_limit) {
    CloseHandle(file);
    MoveFileExW(log.c_str(), (log + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    file = open_for_append(log);
    if (file == INVALID_HANDLE_VALUE) {
      return;
    }
  }
  DWORD written = 0;
  // One write per line: lines of other runs appending at the same time stay whole.
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void trace_stream(std::FILE* stream) noexcept {
  if (auto* flag = flag_of(stream)) {
    flag->store(true);
  }
}

void trace_line(std::FILE* stream, std::string_view line) noexcept {
  const auto* flag = flag_of(stream);
  if (flag == nullptr || !flag->load()) {
    return;
  }
  try {
    append(line);
  } catch (...) {
    // The log is a help, never a reason to stop.
  }
}

}  // namespace zarured::platform

#endif  // _WIN32
