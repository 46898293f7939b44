#pragma once

// Reading back what the fake "wsl" of tools/wsl/instant recorded: one line per
// call, tab-separated: pid, working directory, then each argument.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace zarured::test {

// One call of the fake, as it recorded it.
struct Call {
  long pid = 0;
  std::string cwd;
  std::vector<std::string> args;
};

inline std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      const char next = field[++i];
      out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      out += field[i];
    }
  }
  return out;
}

inline std::vector<Call> read_calls(const std::filesystem::path& log) {
  std::vector<Call> calls;
  for (const auto& line : lines_of(read_text(log))) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      fields.push_back(unescaped(line.substr(start, tab - start)));
      if (tab == std::string::npos) {
        break;
      }
      start = tab + 1;
    }
    Call call;
    call.pid = std::stol(fields.at(0));
    call.cwd = fields.at(1);
    call.args.assign(fields.begin() + 2, fields.end());
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace zarured::test
