// Records which of the window object's properties changed, in order (used by the UI harness).
#pragma once

#include <QObject>

#include <map>
#include <string>
#include <vector>

#include "ui/main_window.h"

namespace talvenne::test {

class PropertyChangeRecorder : public QObject {
  Q_OBJECT

 public:
  explicit PropertyChangeRecorder(ui::MainWindow& window);
  const std::vector<std::string>& seen() const { return seen_; }
  void clear() { seen_.clear(); }

 private slots:
  void changed();

 private:
  std::map<int, std::string> names_;
  std::vector<std::string> seen_;
};

}  // namespace talvenne::test
