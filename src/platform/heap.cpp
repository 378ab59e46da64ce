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

}  // namespace talvenne::platform
