// The desk header is rebuilt and posted once a second while callers wait. This measures one
// rebuild (composing every text and row), the UI thread's share (storing it in the window and its
// models; with the desk shown, also its bindings and the frame drawn after), and how both grow
// from 10 to 200 departments of 50 waiting callers, with 100 recent calls. Each rebuild is a
// second later than the one before, so every waiting time changes. The posting benchmarks time
// the steady state: the first post, which builds the rows, is made before timing starts.
//
//   tests/services/run-with --x11 -- build/bench/view/desk_header_bench [--benchmark_filter=Shown]
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QGuiApplication>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "ui/main_window.h"
#include "view/desk_header.h"
#include "view/posts.h"

namespace {

using talvenne::records::Timestamp;
using namespace std::chrono_literals;

const Timestamp start = std::chrono::time_point_cast<std::chrono::microseconds>(
    std::chrono::sys_days{std::chrono::December / 16 / 2026} + 13h);

talvenne::records::DeskView desk_view(int departments) {
  talvenne::records::DeskView view;
  view.agent = {"Ada Lovelace", "AVAILABLE", true};
  view.business = "Northwind Care";
  view.lines = {{"line-1", "+441632960000", "Main"}};
  for (int d = 0; d < departments; ++d) {
    talvenne::records::Department dep;
    dep.id = fmt::format("dep-{}", d);
    dep.name = fmt::format("Department {}", d);
    dep.waiting = 50;
    dep.oldestSince = start - 600s;
    for (int c = 0; c < 50; ++c) {
      dep.callers.push_back({fmt::format("call-{}-{}", d, c), c + 1, fmt::format("+4416329{:05}", c),
                             c % 3 == 0 ? std::optional<std::string>("Caller " + std::to_string(c)) : std::nullopt,
                             start - std::chrono::seconds(600 - c * 10)});
    }
    dep.team = std::vector<talvenne::records::Mate>{{"m1", "Alan Turing", "BUSY", true},
                                                    {"m2", "Joan Clarke", "AVAILABLE", true},
                                                    {"m3", "Tommy Flowers", "AWAY", false}};
    view.departments.push_back(std::move(dep));
  }
  view.today = {12, 2, 1, 5400};
  for (int r = 0; r < 100; ++r) {
    view.recent.push_back({fmt::format("recent-{}", r), r % 2 ? "INBOUND" : "OUTBOUND", fmt::format("+4416329{:05}", r),
                           std::nullopt, start - std::chrono::hours(r), r * 17, std::nullopt});
  }
  return view;
}

// A clock that moves one second at every reading, as the desk's tick does between rebuilds.
talvenne::view::LocalClock ticking_clock() {
  auto now = std::make_shared<talvenne::view::Instant>(start);
  return {[now] { return *now += 1s; }, QTimeZone(QByteArray("Europe/Berlin"))};
}

void BuildHeader(benchmark::State& state) {
  const auto view = desk_view(static_cast<int>(state.range(0)));
  const auto clock = ticking_clock();
  for (auto _ : state) {
    auto header = talvenne::view::make_desk_header(view, true, clock);
    benchmark::DoNotOptimize(header);
  }
  state.SetComplexityN(state.range(0));
}

// What a posting benchmark times: the whole rebuild (build, post, run the post on the UI thread)
// or the UI thread's share alone (storing a finished header), with or without the QML window.
enum class Timed { WholeRebuild, UiThreadShare };

void PostHeader(benchmark::State& state, Timed timed, bool shown) {
  std::unique_ptr<talvenne::ui::MainWindow> window;
  if (shown) {
    auto made = talvenne::ui::MainWindow::create();
    if (!made) {
      state.SkipWithError(made.error().joined().c_str());
      return;
    }
    window = std::move(made).value();
    window->window()->show();  // the desk screen's bindings then follow every change
  } else {
    window = std::make_unique<talvenne::ui::MainWindow>();
  }
  const auto view = desk_view(static_cast<int>(state.range(0)));
  const auto clock = ticking_clock();
  const talvenne::view::WindowHandle handle(window.get());
  // Runs the post and, with the desk shown, draws the frame it asks for (the software scene
  // graph draws on the UI thread), as the window's next update would.
  auto run_post = [&] {
    QCoreApplication::processEvents();
    if (shown) {
      QEvent update(QEvent::UpdateRequest);
      QCoreApplication::sendEvent(window->window(), &update);
    }
  };
  talvenne::view::post_desk_header(handle, talvenne::view::make_desk_header(view, true, clock));
  run_post();
  for (auto _ : state) {
    if (timed == Timed::UiThreadShare) state.PauseTiming();
    talvenne::view::post_desk_header(handle, talvenne::view::make_desk_header(view, true, clock));
    if (timed == Timed::UiThreadShare) state.ResumeTiming();
    run_post();
  }
  state.SetComplexityN(state.range(0));
}

const std::vector<int> sizes = {10, 25, 50, 100, 200};

void Departments(benchmark::internal::Benchmark* b) {
  for (int n : sizes) b->Arg(n);
  // Long enough for a steady mean at every size.
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)->MinTime(2)->MinWarmUpTime(0.5);
}

// The aim for the shown desk: one post at 200 departments within a frame, growing linearly.
constexpr double shown_aim_ms = 16;
constexpr int aim_departments = 200;

BENCHMARK(BuildHeader)->Apply(Departments);
BENCHMARK_CAPTURE(PostHeader, WholeRebuild, Timed::WholeRebuild, false)->Apply(Departments);
BENCHMARK_CAPTURE(PostHeader, UiThreadShare, Timed::UiThreadShare, false)->Apply(Departments);
BENCHMARK_CAPTURE(PostHeader, UiThreadShareShown, Timed::UiThreadShare, true)->Apply(Departments);

// Prints, after the usual table, each benchmark's growth from 10 to 200 departments.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  GrowthReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      times_[name][run.complexity_n] = run.GetAdjustedRealTime();
      cpu_[name][run.complexity_n] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, by_n] : times_) {
      if (!by_n.count(10) || !by_n.count(200)) continue;
      std::printf("%-30s 10 -> 200 departments: %.2f ms -> %.2f ms, x%.1f for x20 the departments\n", name.c_str(),
                  by_n.at(10), by_n.at(200), by_n.at(200) / by_n.at(10));
    }
    // The shown desk's series beside its aim: at most 16 ms at 200, and no more than linear
    // growth. Judged on the UI thread's own CPU time, which a loaded machine does not inflate as
    // it does the wall clock; on an idle machine the two agree.
    const auto shown = cpu_.find("PostHeader/UiThreadShareShown");
    if (shown == cpu_.end()) return;
    const auto& by_n = shown->second;
    std::printf("\nShown desk, UI thread per post (aim: at most %.0f ms at %d departments, linear from 10):\n",
                shown_aim_ms, aim_departments);
    for (int n : sizes) {
      if (!by_n.count(n)) continue;
      const double real = times_.at(shown->first).at(n);
      std::printf("  %3d departments x 50 callers: %8.2f ms UI thread CPU (%8.2f ms wall)", n, by_n.at(n), real);
      if (by_n.count(10)) std::printf(", linear from 10: %8.2f ms", by_n.at(10) * n / 10);
      if (n == aim_departments) std::fputs(by_n.at(n) <= shown_aim_ms ? ", within the aim" : ", OVER the aim", stdout);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<std::int64_t, double>> times_;
  std::map<std::string, std::map<std::int64_t, double>> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
