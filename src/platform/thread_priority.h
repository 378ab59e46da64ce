// The calling thread's scheduling priority.
#pragma once

namespace talvenne::platform {

// What a thread ran at before it was raised.
struct ThreadPriority {
  int level = 0;
  bool raised = false;
};

// Raises the calling thread above ordinary work, for a thread that feeds a sound device and is
// heard as a gap when a busy machine holds it up. Where the system refuses (Linux without the right
// to lower a nice value), the thread stays as it was and `raised` is false.
ThreadPriority raise_audio_thread_priority();

// Puts the calling thread back where `raise_audio_thread_priority` found it: a thread borrowed from
// a pool must not keep the raise for whatever it runs next.
void restore_thread_priority(const ThreadPriority& before);

}  // namespace talvenne::platform
