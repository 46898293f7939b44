#pragma once

namespace zarured::platform {

// Hands memory that the program has freed back to the system where the platform lets a program
// ask for it, so that the process's resident memory falls after a large piece of work (a long
// list decoded and the old one freed). On glibc the heap is trimmed (malloc_trim), on Windows
// the C runtime's heap (_heapmin); elsewhere nothing happens. Costs a walk over the free parts
// of the heap: call it after such work, not every frame.
void release_free_memory() noexcept;

}  // namespace zarured::platform
