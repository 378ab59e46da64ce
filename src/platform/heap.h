// The process heap: its free memory handed back to the system, and how many arenas it keeps.
#pragma once

namespace talvenne::platform {

// Gives the system back the heap's free pages. glibc keeps what each thread's arena once held,
// and a call's many short-lived media threads spread their freed memory over many arenas, so a
// process that does this only when it must grows with every call. Costs a walk over the heap:
// for moments when much has just been freed, such as the end of a call.
void return_free_heap_memory();

// Caps how many heaps the threads share, before any thread starts. glibc gives threads arenas of
// their own up to eight per core; each keeps what it once held, so the media threads a call comes
// and goes with leave their peaks behind in many of them.
void limit_heap_arenas();

}  // namespace talvenne::platform
