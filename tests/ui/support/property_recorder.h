// Records, in order, which properties of the window object and its groups announce a change (by
// their plain names), and what happens to the list models it is told to watch. Used by the UI
// harness and by the tests of the posts.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <ostream>
#include <utility>

#include "ui/main_window.h"

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace talvenne::test {

class PropertyRecorder : public QObject {
  Q_OBJECT

 public:
  explicit PropertyRecorder(ui::MainWindow* watched);
  // Also records a list model's changes as "<name>:reset", ":inserted", ":removed" or ":changed".
  void watch_model(QAbstractItemModel* model, const QString& name);

  QStringList seen;

 private slots:
  void changed();

 private:
  // The property each watched notification is for, by its sender and signal index.
  std::map<std::pair<const QObject*, int>, QString> names_by_signal_;
};

}  // namespace talvenne::test
