/*
 * Turns the notify signals of a window's properties and the change signals of chosen list models
 * into one list of texts. Every property signal is wired to a single slot, which finds the
 * property's name again by who sent the signal and which signal it was.
 */
#include "property_recorder.h"

#include <QMetaProperty>

#include "window_properties.h"

namespace talvenne::test {

PropertyRecorder::PropertyRecorder(ui::MainWindow* watched) {
  // The signals are known only by index at run time, so the slot is looked up by index as well.
  const int slot = metaObject()->indexOfSlot("changed()");
  for (const WindowProperty& p : window_properties(*watched)) {
    if (!p.property.hasNotifySignal()) continue;
    names_by_signal_.emplace(std::pair(p.holder, p.property.notifySignalIndex()),
                             QString::fromLatin1(p.property.name()));
    QMetaObject::connect(p.holder, p.property.notifySignalIndex(), this, slot);
  }
}

void PropertyRecorder::watch_model(QAbstractItemModel* model, const QString& name) {
  connect(model, &QAbstractItemModel::modelReset, this, [this, name] { seen << name + ":reset"; });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this, name] { seen << name + ":inserted"; });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this, name] { seen << name + ":removed"; });
  connect(model, &QAbstractItemModel::dataChanged, this, [this, name] { seen << name + ":changed"; });
}

void PropertyRecorder::changed() {
  const auto found = names_by_signal_.find({sender(), senderSignalIndex()});
  if (found != names_by_signal_.end()) seen << found->second;
}

}  // namespace talvenne::test
