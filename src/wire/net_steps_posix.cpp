/*
 * Sets close-on-exec on the socket's descriptor and keeps its other descriptor flags as they were.
 */
#include <fcntl.h>

#include "wire/net_steps.hpp"

namespace zarured::wire::net {

void keep_from_children(tcp::socket& socket) {
  const int fd = socket.native_handle();
  if (const int flags = ::fcntl(fd, F_GETFD); flags != -1) {
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace zarured::wire::net
