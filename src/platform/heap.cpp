#include "platform/heap.h"

#include <malloc.h>

namespace talvenne::platform {

void return_free_heap_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
#endif
}

void limit_heap_arenas() {
#if defined(__GLIBC__)
  // Two: the UI thread and the media threads seldom meet in the allocator at a phone's pace.
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace talvenne::platform
