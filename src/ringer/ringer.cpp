#include "ringer/ringer.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "platform/thread_priority.h"
#include "ringer/ring_loop.h"

namespace talvenne::ringer {

namespace {

// Wakes every ringer thread at its stop rather than at its next 100 ms step: the sound is cut at once.
std::mutex stop_mutex;
std::condition_variable stopped;

}  // namespace

void start_ringer(RingerSlot& slot, const RingPattern& pattern) {
  if (slot.flag) return;
  slot.flag = std::make_shared<std::atomic<bool>>(true);
  slot.pattern = pattern;
  if (slot.launcher)
    slot.launcher(slot.flag, pattern);
  else
    launch_ringer_thread(slot.flag, pattern);
}

void stop_ringer(RingerSlot& slot) {
  KeepRinging flag = std::move(slot.flag);
  slot.flag.reset();
  slot.pattern.reset();
  if (!flag) return;
  flag->store(false);
  // Taken, so a thread that has just read the flag up is already waiting and hears this.
  std::lock_guard lock(stop_mutex);
  stopped.notify_all();
}

void warm_up_ringer() {
  // Joined at exit rather than left running into the teardown of what it uses.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  };
  static Joined warming;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      warming.thread = std::thread([] {
#ifndef _WIN32
        pthread_setname_np(pthread_self(), "ringer-warm-up");
#endif
        // A ring that finds no output says so itself.
        if (auto warmed = warm_up_output(); !warmed)
          log::logger(log::ringer_target)->debug("output not warmed up: {}", warmed.error().joined());
      });
    } catch (const std::exception&) {
      // Without the thread the first ring opens everything itself.
    }
  });
}

void ringer_thread(KeepRinging keep_ringing, RingPattern pattern) {
  const StepClock clock{[] { return std::chrono::steady_clock::now(); },
                        [&keep_ringing](StepClock::time_point deadline) {
                          std::unique_lock lock(stop_mutex);
                          stopped.wait_until(lock, deadline, [&] { return !keep_ringing->load(); });
                        }};
  run_ring(keep_ringing, pattern, open_default_output, clock);
}

void launch_ringer_thread(KeepRinging keep_ringing, RingPattern pattern) {
  launch_detached(keep_ringing, pattern, [](std::function<void()> body) {
    std::thread([body = std::move(body)] {
    // Above ordinary work while it rings, like the thread that feeds the device: a busy machine
    // must not hold the stop up. The thread ends with the ring, and the raise with it.
#ifndef _WIN32
      pthread_setname_np(pthread_self(), "ringer");
#endif
      platform::raise_audio_thread_priority();
      body();
    }).detach();
  });
}

}  // namespace talvenne::ringer
