#include "platform/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace talvenne::platform {

#ifdef _WIN32

ThreadPriority raise_audio_thread_priority() {
  const int before = GetThreadPriority(GetCurrentThread());
  if (before == THREAD_PRIORITY_ERROR_RETURN) return {};
  return {before, SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0};
}

void restore_thread_priority(const ThreadPriority& before) {
  if (before.raised) SetThreadPriority(GetCurrentThread(), before.level);
}

#else

namespace {

// A nice value given with a thread's id applies to that thread alone.
id_t this_thread() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

ThreadPriority raise_audio_thread_priority() {
  // -11 is what the sound server gives its own threads.
  constexpr int audio_nice = -11;
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, this_thread());
  if (errno != 0 || before <= audio_nice) return {};
  return {before, setpriority(PRIO_PROCESS, this_thread(), audio_nice) == 0};
}

void restore_thread_priority(const ThreadPriority& before) {
  if (before.raised) setpriority(PRIO_PROCESS, this_thread(), before.level);
}

#endif

}  // namespace talvenne::platform
