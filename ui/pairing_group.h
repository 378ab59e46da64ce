// The pairing group of the window's properties: the engine the code goes to, the notice under the
// code field, and whether a code is on its way.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "ui/window_group.h"

namespace talvenne::ui {

class PairingGroup : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString engine_host READ engine_host WRITE set_engine_host NOTIFY engine_host_changed)
  Q_PROPERTY(QString pairing_error READ pairing_error WRITE set_pairing_error NOTIFY pairing_error_changed)
  Q_PROPERTY(bool pairing_busy READ pairing_busy WRITE set_pairing_busy NOTIFY pairing_busy_changed)

 public:
  using QObject::QObject;

  const QString& engine_host() const { return engine_host_; }
  void set_engine_host(const QString& value) { assign(*this, engine_host_, value, &PairingGroup::engine_host_changed); }
  const QString& pairing_error() const { return pairing_error_; }
  void set_pairing_error(const QString& value) {
    assign(*this, pairing_error_, value, &PairingGroup::pairing_error_changed);
  }
  bool pairing_busy() const { return pairing_busy_; }
  void set_pairing_busy(bool value) { assign(*this, pairing_busy_, value, &PairingGroup::pairing_busy_changed); }

 signals:
  void engine_host_changed();
  void pairing_error_changed();
  void pairing_busy_changed();

 private:
  QString engine_host_;
  QString pairing_error_;
  bool pairing_busy_ = false;
};

}  // namespace talvenne::ui
