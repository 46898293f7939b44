/*
 * Converts in two passes over the same input: the first validates and measures, the second fills a
 * string of exactly that size.
 */
#ifdef _WIN32

#include "platform/wide_text.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <cstddef>
#include <system_error>

namespace zarured::platform {

std::wstring widen(std::string_view text) {
  // MultiByteToWideChar fails on a zero length, so empty text must return before it.
  if (text.empty()) {
    return {};
  }
  if (text.find('\0') != std::string_view::npos) {
    throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "text holds a NUL character");
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "text too long");
  }
  // The view need not end in NUL, so its length is passed; size then counts no terminator.
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "MultiByteToWideChar");
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace zarured::platform

#endif  // _WIN32
