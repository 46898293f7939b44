#pragma once

#include <string>
#include <vector>

namespace zarured::platform {

// The command line that makes a Windows program started with CreateProcessW see
// `program` as its name and each of `args` as exactly one argument, as the C
// runtime's parser (CommandLineToArgvW) splits it: an argument is quoted when it
// is empty or holds white space or a quote; inside quotes, backslashes are
// doubled before a quote and at the end, and quotes are escaped.
[[nodiscard]] std::wstring windows_command_line(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace zarured::platform
