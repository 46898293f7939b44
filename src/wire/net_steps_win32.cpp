/*
 * Clears the inherit flag on the socket's handle, so child processes created with handle
 * inheritance do not receive it.
 */
#ifdef _WIN32

#include "wire/net_steps.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zarured::wire::net {

void keep_from_children(tcp::socket& socket) {
  const SOCKET handle = socket.native_handle();
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace zarured::wire::net

#endif  // _WIN32
