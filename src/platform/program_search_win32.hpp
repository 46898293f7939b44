#pragma once

#include <string>

namespace zarured::platform {

// Windows only: the file of `program` as run() finds it (this program's folder, the system
// folders, then PATH, ".exe" added when the name has no extension; never the current
// directory). Throws std::system_error when there is none.
[[nodiscard]] std::wstring find_program(const std::wstring& program);

}  // namespace zarured::platform
