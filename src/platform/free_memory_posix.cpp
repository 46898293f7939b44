#include "platform/free_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarured::platform {

void release_free_memory() noexcept {
#if defined(__GLIBC__)
  // Every arena, not only the top of the main heap: glibc gives back whole free pages anywhere.
  malloc_trim(0);
#endif
}

}  // namespace zarured::platform
