// The one hop onto the UI thread: a closure queued onto the UI event loop.
#pragma once

#include <functional>

namespace talvenne::ui_thread {

// Any thread: queues `work` to run once on the UI thread, after everything queued before it from
// the same thread. Returns false, dropping `work`, when there is no application object.
bool post_to_ui_thread(std::function<void()> work);

}  // namespace talvenne::ui_thread
