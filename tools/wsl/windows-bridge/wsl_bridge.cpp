// wsl.exe for Wine: a bridge from the Windows "wsl" tool that hands its
// arguments unchanged to the Linux stand-in (tools/wsl/stand-in/wsl, found on the Unix
// PATH) and ends with its exit status, so that the Windows program's start-up
// runs for real under Wine.
//
// Wine starts a Unix program from a Windows one (CreateProcessW of its Z:\ path,
// the command line split by the Windows rules), but the handle it returns can be
// neither waited on nor asked for an exit status. So the Unix program runs under
// /bin/sh, which writes its status to a file that this program waits for; sh's
// process id, written first, tells whether it still runs. Standard input,
// output and error are handed on; the working directory and the environment
// are Wine's own mapping of this program's.
//
// ZARURED_UNIX_WSL names the Unix program in place of "wsl".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows_command_line.hpp"

namespace {

using namespace std::chrono_literals;

// The status file is looked for this often while the command runs...
constexpr auto poll_interval = 50ms;
// ...and whether sh still runs, this often (sh ended without writing a status: killed).
constexpr auto liveness_interval = 1s;
// Status for a command whose sh ended without a status, as the shell reports a SIGKILL.
constexpr int killed_status = 137;

// The script sh runs: $1 the status file, $2 the pid file, then the command.
constexpr wchar_t script[] =
    L"status=$1; echo $$ > \"$2\"; shift 2; \"$@\"; code=$?; "
    L"echo $code > \"$status.new\" && mv -f \"$status.new\" \"$status\"";

void fail(const std::string& what) {
  std::fprintf(stderr, "wsl bridge: %s\n", what.c_str());
  std::fflush(stderr);
}

std::wstring environment(const wchar_t* name, const std::wstring& fallback) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return fallback;
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Wine's Unix name of a Windows path (kernel32's wine_get_unix_file_name), or "".
std::string unix_name(const std::wstring& windows_path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (convert == nullptr) {
    return {};
  }
  char* name = convert(windows_path.c_str());
  if (name == nullptr) {
    return {};
  }
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// A folder of its own for the status and pid files, below the Windows temporary folder.
std::wstring make_folder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    return {};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder = std::wstring(temp) + L"zarured-wsl-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      return folder;
    }
  }
  return {};
}

bool read_number(const std::wstring& path, long& value) {
  std::ifstream in{std::filesystem::path(path)};
  return static_cast<bool>(in >> value);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void remove_folder(const std::wstring& folder) {
  for (const wchar_t* name : {L"\\status", L"\\status.new", L"\\pid"}) {
    DeleteFileW((folder + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = make_folder();
  const std::string unix_folder = folder.empty() ? std::string() : unix_name(folder);
  if (unix_folder.empty() || !exists(L"Z:\\bin\\sh")) {
    fail("runs under Wine only (no Unix path for the temporary folder or /bin/sh)");
    if (!folder.empty()) {
      remove_folder(folder);
    }
    return 1;
  }

  std::vector<std::wstring> args = {L"-c", script, L"sh", widen(unix_folder + "/status"), widen(unix_folder + "/pid"),
                                    environment(L"ZARURED_UNIX_WSL", L"wsl")};
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  std::wstring command_line = zarured::platform::windows_command_line(L"sh", args);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::ostringstream error;
    error << "cannot start /bin/sh: error " << GetLastError();
    fail(error.str());
    remove_folder(folder);
    return 1;
  }
  // Of no use under Wine (see above).
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  const std::wstring status_file = folder + L"\\status";
  const std::wstring pid_file = folder + L"\\pid";
  auto next_liveness_check = std::chrono::steady_clock::now() + liveness_interval;
  long status = 0;
  for (;;) {
    if (read_number(status_file, status)) {
      break;
    }
    if (std::chrono::steady_clock::now() >= next_liveness_check) {
      next_liveness_check += liveness_interval;
      long pid = 0;
      // sh wrote its pid first; once /proc has no entry for it and no status came, it was killed.
      if (read_number(pid_file, pid) && !exists(L"Z:\\proc\\" + std::to_wstring(pid)) &&
          !read_number(status_file, status)) {
        fail("sh (process " + std::to_string(pid) + ") ended without an exit status");
        status = killed_status;
        break;
      }
    }
    std::this_thread::sleep_for(poll_interval);
  }
  remove_folder(folder);
  return static_cast<int>(status);
}
