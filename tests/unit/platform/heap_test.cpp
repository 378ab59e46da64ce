// The heap in use, as the calls benchmark reads it: a block held counts, small or large (glibc
// maps a large one apart from its arenas), and counts no more once freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/heap.h"

namespace {

using talvenne::platform::heap_in_use;

// Seen from outside, so the compiler keeps the block.
void* volatile last_block = nullptr;

TEST(HeapInUse, CountsABlockWhileHeldSmallOrLarge) {
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{4} << 20}) {
    SCOPED_TRACE(size);
    const auto before = heap_in_use();
    if (!before) GTEST_SKIP() << "the C library does not count this heap (another allocator's, or a sanitizer's)";
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    last_block = block;
    const auto held = heap_in_use();
    std::free(block);
    const auto after = heap_in_use();
    EXPECT_GE(*held, *before + size);
    EXPECT_LT(*after, *before + size);
  }
}

}  // namespace
