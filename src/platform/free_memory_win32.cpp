/*
 * Asks the C runtime to release unused heap memory, ignoring failure.
 */
#include "platform/free_memory.hpp"

#include <malloc.h>

namespace zarured::platform {

void release_free_memory() noexcept { _heapmin(); }

}  // namespace zarured::platform
