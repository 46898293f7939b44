// start-desktop.exe SECONDS: starts the desktop process of a Wine prefix (explorer.exe /desktop)
// and waits, at most SECONDS, until it takes input; it stays running, as it would on a Windows
// desktop. Prints how long it took.
//
// Wine starts that process itself when a program first asks for the desktop window, but waits only
// 10 s for it; on a busy machine the desktop of a new prefix can take longer, and Wine then makes a
// desktop window that no process serves, and the program's first window cannot be created. Windows
// has its desktop before any program starts: so do the tests, with this.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const long seconds = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (seconds <= 0 || seconds > 3600) {
    std::fprintf(stderr, "usage: start-desktop SECONDS (1 to 3600)\n");
    return 2;
  }
  std::string command = "C:\\windows\\system32\\explorer.exe /desktop";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const auto began = std::chrono::steady_clock::now();
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      "C:\\windows\\system32", &startup, &process)) {
    std::fprintf(stderr, "start-desktop: cannot start explorer.exe (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const DWORD waited = WaitForInputIdle(process.hProcess, static_cast<DWORD>(seconds) * 1000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  DWORD exit_code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited == 0 && exit_code == STILL_ACTIVE) {
    std::printf("start-desktop: the desktop takes input after %lld ms\n", static_cast<long long>(took.count()));
    return 0;
  }
  if (exit_code != STILL_ACTIVE) {
    std::fprintf(stderr, "start-desktop: explorer.exe ended with status %lu\n", static_cast<unsigned long>(exit_code));
  } else {
    std::fprintf(stderr, "start-desktop: the desktop took no input within %ld s\n", seconds);
  }
  return 1;
}
