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

std::optional<std::size_t> heap_in_use() {
  // A sanitizer's allocator stands in for glibc's, whose counts then miss every block.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return std::nullopt;
#endif
}

void limit_heap_spread() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace talvenne::platform
