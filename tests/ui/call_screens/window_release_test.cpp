// Call after call, the window leaves nothing behind: the screens a call passes through are made
// and dropped, and the desk's rows refreshed, without a descriptor, a thread or an item more. Drawn
// as the program draws without a GPU: by Qt's raster painter, which fills on a thread pool.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/paint_threads.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// The painter's threads, by the name Qt gives its pool's threads.
int paint_pool_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name == "Thread (pooled)" ? 1 : 0;
  }
  return count;
}

int items_under(const QQuickItem* item) {
  int count = 1;
  for (const QQuickItem* child : item->childItems()) count += items_under(child);
  return count;
}

struct Alive {
  std::size_t descriptors, threads;
  int items;
  bool operator==(const Alive&) const = default;
};

Alive alive(UiHarness& ui) {
  ui.settle();
  return {entries_in("/proc/self/fd"), entries_in("/proc/self/task"), items_under(ui.quick_window().contentItem())};
}

std::string describe(const Alive& a) {
  return std::to_string(a.descriptors) + " descriptors, " + std::to_string(a.threads) + " threads, " +
         std::to_string(a.items) + " items";
}

// One call as the desk posts it: the ring, the call, the desk again with the call among the
// recent ones (eight at most, as the engine lists them).
void one_call(UiHarness& ui, int n, QVariantList& recent) {
  ui.set("call_title", QStringLiteral("Caller %1").arg(n));
  ui.set("screen", "ringing");
  ui.grab();
  ui.set("screen", "in-call");
  ui.set("call_timer", QStringLiteral("0:%1").arg(n % 60, 2, 10, QLatin1Char('0')));
  ui.grab();
  recent.prepend(QVariantMap{{"call_id", QStringLiteral("r%1").arg(n)},
                             {"title", QStringLiteral("Caller %1").arg(n)},
                             {"detail", "0:42"},
                             {"time", "09:14"},
                             {"inbound", n % 2 == 0}});
  while (recent.size() > 8) recent.removeLast();
  ui.set("recent_calls", recent);
  ui.set("screen", "idle");
  ui.grab();
}

TEST(WindowRelease, CallAfterCallLeavesNoDescriptorThreadOrItemBehind) {
  // As the program does, before its window's first paint.
  talvenne::ui::keep_paint_threads();
  UiHarness ui;
  ui.load_fixture("tests/ui/fixtures/ringing_desk.json");
  QVariantList recent;
  // The first calls bring up what every later one uses (the screens' markup, the painter's
  // threads) and fill the recent calls.
  for (int n = 1; n <= 8; ++n) one_call(ui, n, recent);
  const Alive before = alive(ui);
  for (int n = 9; n <= 30; ++n) one_call(ui, n, recent);
  const Alive after = alive(ui);
  EXPECT_EQ(after, before) << "after the first call: " << describe(before) << "; after 30: " << describe(after);
  // However many cores the computer has.
  EXPECT_LE(paint_pool_threads(), talvenne::ui::paint_threads);
}

}  // namespace
