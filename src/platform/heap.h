// The process heap: its free memory handed back to the system, and how far it spreads.
#pragma once

#include <cstddef>
#include <optional>

namespace talvenne::platform {

// Gives the system back the heap's free pages. glibc keeps what each thread's arena once held,
// and a call's many short-lived media threads spread their freed memory over many arenas, so a
// process that does this only when it must grows with every call. Costs a walk over the heap:
// for moments when much has just been freed, such as the end of a call.
void return_free_heap_memory();

// The bytes the program's heap holds in blocks handed out, where the C library tells (glibc):
// what a leak raises, unlike the free memory a spread heap keeps. glibc counts the few blocks each
// thread keeps cached for its own reuse as handed out, so a thread that lives on adds a little.
std::optional<std::size_t> heap_in_use();

// Keeps the heap from spreading in the first place, before any thread starts: two arenas in all
// (glibc's default is eight a core, each keeping what the threads it served left in it), and
// blocks from 128 KiB up in their own mappings, given back when freed (glibc otherwise raises
// that bound to the largest block freed, up to 32 MiB, and keeps such blocks in the arenas).
void limit_heap_spread();

}  // namespace talvenne::platform
