// How long the program takes from process start to the first frame of its main window, and how
// much memory the window holds once idle, next to a bare Qt Quick window as the peer.
//
// Run under an X server: tests/services/run-with --x11 -- build/bench/window_start_bench [runs]
// The parent starts itself as a child per run and times it from the spawn to the child's report
// of its first frame; the child then idles for a second and reports its resident memory.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ui/main_window.h"

extern char** environ;

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Child: make the window, report the first frame on stdout, idle, report memory.
int run_child(int argc, char** argv, bool bare) {
  QApplication app(argc, argv);
  std::unique_ptr<talvenne::ui::MainWindow> window;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QObject> root;
  QQuickWindow* quick = nullptr;
  if (bare) {
    engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nWindow { width: 540; height: 820; color: \"#05060d\" }", QUrl("bare.qml"));
    root.reset(component.create());
    quick = qobject_cast<QQuickWindow*>(root.get());
  } else {
    auto made = talvenne::ui::MainWindow::create();
    if (!made) {
      std::fprintf(stderr, "window_start_bench: %s\n", made.error().joined().c_str());
      return 1;
    }
    window = std::move(made).value();
    quick = window->window();
  }
  if (quick == nullptr) return 1;
  bool first = true;
  QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] {
    if (!first) return;
    first = false;
    std::printf("frame\n");
    std::fflush(stdout);
    QTimer::singleShot(1000, [] {
      std::printf("rss %ld\n", resident_kib());
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  });
  quick->show();
  return app.exec();
}

struct Run {
  double first_frame_ms = 0;
  long rss_kib = 0;
};

Run run_once(const char* self, const char* mode) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Run run;
  FILE* lines = fdopen(out[0], "r");
  char line[128];
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    if (std::strncmp(line, "frame", 5) == 0) {
      run.first_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    } else if (std::strncmp(line, "rss ", 4) == 0) {
      run.rss_kib = std::atol(line + 4);
    }
  }
  std::fclose(lines);
  int status = 0;
  waitpid(pid, &status, 0);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child-window") == 0) return run_child(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) return run_child(argc, argv, true);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> window_ms, bare_ms, window_rss, bare_rss;
  for (int i = 0; i < runs; ++i) {
    const Run w = run_once(argv[0], "--child-window");
    const Run b = run_once(argv[0], "--child-bare");
    if (w.first_frame_ms <= 0 || b.first_frame_ms <= 0) {
      std::fprintf(stderr, "window_start_bench: a run showed no frame (is there an X server?)\n");
      return 1;
    }
    window_ms.push_back(w.first_frame_ms);
    bare_ms.push_back(b.first_frame_ms);
    window_rss.push_back(double(w.rss_kib));
    bare_rss.push_back(double(b.rss_kib));
  }
  const double wm = median(window_ms), bm = median(bare_ms);
  const double wr = median(window_rss), br = median(bare_rss);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("process start to first frame: main window %.1f ms, bare Qt Quick window %.1f ms, ratio %.2f\n", wm, bm,
              wm / bm);
  std::printf("resident memory at idle:      main window %.1f MiB, bare Qt Quick window %.1f MiB, ratio %.2f\n",
              wr / 1024, br / 1024, wr / br);
  return 0;
}
