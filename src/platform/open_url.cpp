#include "platform/open_url.hpp"

#include <exception>
#include <string>

#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>

#include "platform/output.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include "platform/process.hpp"
#endif

namespace zarured::platform {

bool is_browsable_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (parsed.has_error()) {
    return false;
  }
  const std::string_view scheme = parsed->scheme();
  const bool web = boost::urls::grammar::ci_is_equal(scheme, "http") ||
                   boost::urls::grammar::ci_is_equal(scheme, "https");
  return web && parsed->has_authority() && !parsed->encoded_host().empty();
}

#ifdef _WIN32

void open_in_browser(std::string_view url) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), size);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32) {
    error_line("failed to open the browser: ShellExecute error " + std::to_string(result));
  }
}

#else

void open_in_browser(std::string_view url) {
  try {
    // One argument, no shell: the URL cannot become an option or a command.
    spawn("xdg-open", {std::string(url)}).release();
  } catch (const std::exception& e) {
    error_line(std::string("failed to open the browser: ") + e.what());
  }
}

#endif

}  // namespace zarured::platform
