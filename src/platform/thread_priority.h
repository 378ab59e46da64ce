// The calling thread's scheduling priority, and that of the sound client's own threads.
#pragma once

#include <vector>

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

// The threads the sound system's client library runs in this process to pass the device's
// requests to the feeding thread (PulseAudio's mainloop here): a feed raised above ordinary work
// still waits on them, and a busy machine holding them up runs the device dry all the same.
struct RaisedThreads {
  struct Raised {
    long id;
    int level;
  };
  std::vector<Raised> raised;
};
RaisedThreads raise_sound_client_threads();
// Puts them back where `raise_sound_client_threads` found them.
void restore_threads(const RaisedThreads& before);

}  // namespace talvenne::platform
