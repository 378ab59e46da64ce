// Instants and clocks for the view's tests, written as ISO texts.
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <string>

#include "view/local_clock.h"

namespace talvenne::view::test {

// "2026-12-16T13:30:00Z" or with an offset.
inline Instant instant(const char* iso) {
  const QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
  return Instant(std::chrono::milliseconds(at.toMSecsSinceEpoch()));
}

inline QTimeZone zone(const char* iana) { return QTimeZone(QByteArray(iana)); }

inline LocalClock clock_at(const char* iso, const char* iana = "Europe/Berlin") {
  return LocalClock::fixed(instant(iso), zone(iana));
}

}  // namespace talvenne::view::test
