// Records, in order, which properties of an object announce a change, and the model signals of
// the window's lists.
#pragma once

#include <QAbstractItemModel>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>

#include <ostream>

// Readable test failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace talvenne::view::test {

class PropertyRecorder : public QObject {
  Q_OBJECT

 public:
  explicit PropertyRecorder(QObject* watched) : watched_(watched) {
    const QMetaObject* meta = watched->metaObject();
    const int slot = metaObject()->indexOfSlot("changed()");
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      if (!p.hasNotifySignal()) continue;
      names_by_signal_.insert(p.notifySignalIndex(), QString::fromLatin1(p.name()));
      QMetaObject::connect(watched, p.notifySignalIndex(), this, slot);
    }
  }

  // Also records a list model's changes under `name`, with what kind of change it was.
  void watch_model(QAbstractItemModel* model, const QString& name) {
    connect(model, &QAbstractItemModel::modelReset, this, [this, name] { seen << name + ":reset"; });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, name] { seen << name + ":inserted"; });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, name] { seen << name + ":removed"; });
    connect(model, &QAbstractItemModel::dataChanged, this, [this, name] { seen << name + ":changed"; });
  }

  QStringList seen;

 public slots:
  void changed() {
    if (sender() == watched_) seen << names_by_signal_.value(senderSignalIndex());
  }

 private:
  QObject* watched_;
  QHash<int, QString> names_by_signal_;
};

}  // namespace talvenne::view::test
