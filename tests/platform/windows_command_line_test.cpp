#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows_command_line.hpp"

namespace zarured::platform {
namespace {

// Each line as the C runtime's parser (CommandLineToArgvW) gives the arguments back unchanged.
TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrUnescape) {
  struct Case {
    std::wstring program;
    std::vector<std::wstring> args;
    std::wstring line;
  };
  const Case cases[] = {
      {L"wsl", {L"--status"}, L"wsl --status"},
      {L"wsl", {L"-d", L"zarured", L"cat", L"/etc/os-release"}, L"wsl -d zarured cat /etc/os-release"},
      {L"wsl", {}, L"wsl"},
      {L"C:\\Program Files\\wsl.exe", {L"a"}, L"\"C:\\Program Files\\wsl.exe\" a"},
      {L"wsl", {L""}, L"wsl \"\""},
      {L"wsl", {L"a b"}, L"wsl \"a b\""},
      {L"wsl", {L"tab\there"}, L"wsl \"tab\there\""},
      {L"wsl", {L"line\nfeed"}, L"wsl \"line\nfeed\""},
      {L"wsl", {L"say \"hi\""}, L"wsl \"say \\\"hi\\\"\""},
      // Backslashes are literal unless they stand before a quote or at the end of a quoted argument.
      {L"wsl", {L"C:\\dir\\file"}, L"wsl C:\\dir\\file"},
      {L"wsl", {L"C:\\my dir\\"}, L"wsl \"C:\\my dir\\\\\""},
      {L"wsl", {L"c\\\"d"}, L"wsl \"c\\\\\\\"d\""},
      {L"wsl", {L"end\\ "}, L"wsl \"end\\ \""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_command_line(c.program, c.args), c.line) << std::string(c.line.begin(), c.line.end());
  }
}

}  // namespace
}  // namespace zarured::platform
