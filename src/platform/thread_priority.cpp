#include "platform/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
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

// The device's own thread feeds it there; no client thread stands between.
RaisedThreads raise_sound_client_threads() { return {}; }
void restore_threads(const RaisedThreads&) {}

#else

namespace {

// -11 is what the sound server gives its own threads.
constexpr int audio_nice = -11;
// PulseAudio's client library names its mainloop thread so.
constexpr const char* client_thread_name = "threaded-ml";

// A nice value given with a thread's id applies to that thread alone.
id_t this_thread() { return static_cast<id_t>(syscall(SYS_gettid)); }

ThreadPriority raise_thread(id_t thread) {
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, thread);
  if (errno != 0 || before <= audio_nice) return {};
  return {before, setpriority(PRIO_PROCESS, thread, audio_nice) == 0};
}

}  // namespace

ThreadPriority raise_audio_thread_priority() { return raise_thread(this_thread()); }

void restore_thread_priority(const ThreadPriority& before) {
  if (before.raised) setpriority(PRIO_PROCESS, this_thread(), before.level);
}

RaisedThreads raise_sound_client_threads() {
  RaisedThreads out;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != client_thread_name) continue;
    const long id = std::strtol(task.path().filename().c_str(), nullptr, 10);
    if (const auto before = raise_thread(static_cast<id_t>(id)); before.raised)
      out.raised.push_back({id, before.level});
  }
  return out;
}

void restore_threads(const RaisedThreads& before) {
  // The client's threads outlive the feed (they go with the sink, after it); one that has ended
  // anyway is refused by the system and nothing changes.
  for (const auto& thread : before.raised) setpriority(PRIO_PROCESS, static_cast<id_t>(thread.id), thread.level);
}

#endif

}  // namespace talvenne::platform
