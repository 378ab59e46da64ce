#include "property_recorder.h"

#include <QMetaProperty>

namespace talvenne::test {

PropertyRecorder::PropertyRecorder(QObject* watched) : watched_(watched) {
  const QMetaObject* meta = watched->metaObject();
  const int slot = metaObject()->indexOfSlot("changed()");
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (!p.hasNotifySignal()) continue;
    names_by_signal_.insert(p.notifySignalIndex(), QString::fromLatin1(p.name()));
    QMetaObject::connect(watched, p.notifySignalIndex(), this, slot);
  }
}

void PropertyRecorder::watch_model(QAbstractItemModel* model, const QString& name) {
  connect(model, &QAbstractItemModel::modelReset, this, [this, name] { seen << name + ":reset"; });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this, name] { seen << name + ":inserted"; });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this, name] { seen << name + ":removed"; });
  connect(model, &QAbstractItemModel::dataChanged, this, [this, name] { seen << name + ":changed"; });
}

void PropertyRecorder::changed() {
  if (sender() == watched_) seen << names_by_signal_.value(senderSignalIndex());
}

}  // namespace talvenne::test
