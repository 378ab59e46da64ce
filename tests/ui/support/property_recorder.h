// Records, in order, which properties of an object announce a change, and what happens to the
// list models it is told to watch. Used by the UI harness and by the tests of the posts.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace talvenne::test {

class PropertyRecorder : public QObject {
  Q_OBJECT

 public:
  explicit PropertyRecorder(QObject* watched);
  // Also records a list model's changes as "<name>:reset", ":inserted", ":removed" or ":changed".
  void watch_model(QAbstractItemModel* model, const QString& name);

  QStringList seen;

 private slots:
  void changed();

 private:
  QObject* watched_;
  QHash<int, QString> names_by_signal_;
};

}  // namespace talvenne::test
