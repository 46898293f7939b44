/*
 * Builds one string from the program name and the arguments, putting a space before each argument;
 * the name and the arguments are quoted by different rules.
 */
#include "platform/windows_command_line.hpp"

#include <cstddef>

namespace zarured::platform {

namespace {

// The C runtime reads the program's name up to the next space, or between
// quotes, and without backslash escapes.
void append_program_name(std::wstring& line, const std::wstring& program) {
  if (program.find_first_of(L" \t") == std::wstring::npos && !program.empty()) {
    line += program;
  } else {
    line += L'"';
    line += program;
    line += L'"';
  }
}

void append_argument(std::wstring& line, const std::wstring& arg) {
  line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // One backslash before a quote becomes three: two for itself, one to escape the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

}  // namespace

std::wstring windows_command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring line;
  append_program_name(line, program);
  for (const auto& arg : args) {
    append_argument(line, arg);
  }
  return line;
}

}  // namespace zarured::platform
