/*
 * Opens a URL in the default browser through the Windows shell, which takes wide text; a failed
 * conversion or launch ends in a diagnostic line.
 */
#ifdef _WIN32

#include "platform/open_url.hpp"

#include <string>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/output.hpp"
#include "platform/wide_text.hpp"

namespace zarured::platform {

void open_in_browser(std::string_view url) {
  std::wstring wide;
  try {
    wide = widen(url);
  } catch (const std::system_error& e) {
    error_line(std::string("failed to open the browser: ") + e.what());
    return;
  }
  // The returned handle is only a status number, hence the cast: 2, for example, means file not
  // found.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32) {
    error_line("failed to open the browser: ShellExecute error " + std::to_string(result));
  }
}

}  // namespace zarured::platform

#endif  // _WIN32
