#pragma once

#include <string>
#include <string_view>

namespace zarured::platform {

// Windows only: UTF-8 `text` as the UTF-16 that the wide Win32 functions take.
// Throws std::system_error when it is not valid UTF-8, or holds a NUL (which would
// silently cut it short).
[[nodiscard]] std::wstring widen(std::string_view text);

}  // namespace zarured::platform
