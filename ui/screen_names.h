// The values of the window's `screen` property, in one list that the posts (C++) and the markup
// (the `Screens` singleton: Screens.idle … Screens.in_call) share.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

namespace talvenne::ui {

// The values index screen_names, so both lists keep the same order, and in_call stays last because
// the size check counts from it.
enum class Screen { idle, station, pairing, dialpad, ringing, connecting, dialing, in_call };

// Screen::dialpad is 3 and gives "dialpad". The last name has a hyphen where its enumerator and
// property have an underscore.
inline constexpr auto screen_names = std::to_array<std::string_view>(
    {"idle", "station", "pairing", "dialpad", "ringing", "connecting", "dialing", "in-call"});
// in_call is 7, so 8 names are required; this compares the count, not the order.
static_assert(screen_names.size() == static_cast<std::size_t>(Screen::in_call) + 1, "one name per screen");

// The index is not checked, so the value must be an enumerator. The view points at a literal and
// stays valid.
constexpr std::string_view screen_name(Screen screen) { return screen_names[static_cast<std::size_t>(screen)]; }
QString screen_text(Screen screen);

// Every property goes through screen_text, so markup compares against the same strings that C++
// posts.
class ScreenNames : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Screens)
  QML_SINGLETON
  Q_PROPERTY(QString idle READ idle CONSTANT)
  Q_PROPERTY(QString station READ station CONSTANT)
  Q_PROPERTY(QString pairing READ pairing CONSTANT)
  Q_PROPERTY(QString dialpad READ dialpad CONSTANT)
  Q_PROPERTY(QString ringing READ ringing CONSTANT)
  Q_PROPERTY(QString connecting READ connecting CONSTANT)
  Q_PROPERTY(QString dialing READ dialing CONSTANT)
  Q_PROPERTY(QString in_call READ in_call CONSTANT)

 public:
  using QObject::QObject;
  static QString idle() { return screen_text(Screen::idle); }
  static QString station() { return screen_text(Screen::station); }
  static QString pairing() { return screen_text(Screen::pairing); }
  static QString dialpad() { return screen_text(Screen::dialpad); }
  static QString ringing() { return screen_text(Screen::ringing); }
  static QString connecting() { return screen_text(Screen::connecting); }
  static QString dialing() { return screen_text(Screen::dialing); }
  static QString in_call() { return screen_text(Screen::in_call); }
};

}  // namespace talvenne::ui
