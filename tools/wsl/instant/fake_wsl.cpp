// A stand-in for the "wsl" command-line tool, for tests of the program's start-up.
//
// Every call appends one line to the file named by FAKE_WSL_LOG:
//   PID TAB WORKING-DIRECTORY TAB ARG1 TAB ARG2 ...
// with backslash, tab and line feed in the fields written as \\, \t and \n.
// It then writes "[fake wsl] FORM" to standard output, sleeps and exits as told.
//
// FORM names the kind of call: the first argument without its leading dashes
// ("status", "install", "import", "terminate", "list"), or for "-d NAME [-e] COMMAND ..."
// the COMMAND's file name ("cat", "zarured-guard" for /usr/local/sbin/zarured-guard), except
// that reading the release file ("cat /etc/zarured-release") is "zarured-release".
//   FAKE_WSL_EXIT="status=1,cat=3"    exit status per form (default 0)
//   FAKE_WSL_SLEEP="zarured-guard=60" seconds to sleep per form before exiting (default 0)
//   FAKE_WSL_REMOVE_AFTER=FORM        after a call of that form, delete the file named by
//   FAKE_WSL_REMOVE_PATH                (a copy of this program): the next call cannot start
//   FAKE_WSL_RELEASE="2"              what "zarured-release" writes in place of its line
//   FAKE_WSL_LISTED="Ubuntu,zarured"  what a "list" call prints in place of its line, one
//                                     name a line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define fake_wsl_getpid _getpid
#else
#include <unistd.h>
#define fake_wsl_getpid getpid
#endif

namespace {

std::string escaped(std::string_view field) {
  std::string out;
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string form_of(int argc, char** argv) {
  if (argc < 2) {
    return "";
  }
  const std::string_view first = argv[1];
  if ((first == "-d" || first == "--distribution") && argc >= 4) {
    int at = 3;
    if ((std::string_view(argv[at]) == "-e" || std::string_view(argv[at]) == "--exec") && argc >= 5) {
      ++at;
    }
    const std::string_view command = argv[at];
    if (command == "cat" && argc == at + 2 && std::string_view(argv[at + 1]) == "/etc/zarured-release") {
      return "zarured-release";
    }
    return std::string(command.substr(command.rfind('/') + 1));
  }
  const auto start = first.find_first_not_of('-');
  return start == std::string_view::npos ? std::string() : std::string(first.substr(start));
}

// The value for `form` in a "form=value,form=value" setting, or `fallback`.
int setting(const char* variable, const std::string& form, int fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr) {
    return fallback;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == form) {
      return std::atoi(std::string(item.substr(equals + 1)).c_str());
    }
  }
  return fallback;
}

void record(int argc, char** argv) {
  const char* log = std::getenv("FAKE_WSL_LOG");
  if (log == nullptr) {
    return;
  }
  std::error_code ec;
  std::string line = std::to_string(fake_wsl_getpid()) + '\t' + escaped(std::filesystem::current_path(ec).string());
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    line += escaped(argv[i]);
  }
  line += '\n';
  // One write per call: a sleeping call and later ones never mix their lines.
  if (std::FILE* file = std::fopen(log, "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string form = form_of(argc, argv);
  record(argc, argv);
  if (const char* after = std::getenv("FAKE_WSL_REMOVE_AFTER"); after != nullptr && form == after) {
    if (const char* path = std::getenv("FAKE_WSL_REMOVE_PATH")) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
  if (const char* release = std::getenv("FAKE_WSL_RELEASE"); release != nullptr && form == "zarured-release") {
    std::fputs(release, stdout);
  } else if (const char* listed = std::getenv("FAKE_WSL_LISTED"); listed != nullptr && form == "list") {
    for (const char* c = listed; *c != '\0'; ++c) {
      std::putchar(*c == ',' ? '\n' : *c);
    }
    std::putchar('\n');
  } else {
    std::printf("[fake wsl] %s\n", form.c_str());
  }
  std::fflush(stdout);
  if (const int seconds = setting("FAKE_WSL_SLEEP", form, 0); seconds > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  return setting("FAKE_WSL_EXIT", form, 0);
}
