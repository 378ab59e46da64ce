// The main window under a real X server: settings and defaults, the screen switch, always on
// top, the callbacks the screens raise, the minimum size, the faces and the logo.
#include <gtest/gtest.h>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>

#include <map>
#include <set>

#include "ui/window_assets.h"
#include "window_harness.h"
#include "window_properties.h"

namespace {

using talvenne::test::RaisedCallback;
using talvenne::test::UiHarness;

// The names collect_parts looks for. A part missing from this list is left out of parts_shown
// without a word, so a new screen has to be entered here as well as in the table of screen values.
const char* const parts[] = {"ScreenBackdrop", "DeskScreen", "StationScreen", "PairingScreen",
                             "DialPadScreen",  "CallScreen", "InCallScreen"};

// The parts that exist, in drawing order (tree order: the window's slots are siblings).
void collect_parts(QQuickItem* item, std::vector<std::string>& shown) {
  const std::string name = item->objectName().toStdString();
  // Other items are passed over, but their children are still searched. Being in the tree is
  // enough: whether the part is visible is not asked.
  if (std::find(std::begin(parts), std::end(parts), name) != std::end(parts)) shown.push_back(name);
  for (QQuickItem* child : item->childItems()) collect_parts(child, shown);
}

std::vector<std::string> parts_shown(UiHarness& ui) {
  std::vector<std::string> shown;
  collect_parts(ui.quick_window().contentItem(), shown);
  return shown;
}

TEST(MainWindow, DefaultsAndSettingsAfterCreation) {
  UiHarness ui;
  auto& w = ui.window();
  // The first loop below finds a property that is missing from this table, the second a name in
  // the table that is no property, so table and window must be kept in step.
  const std::map<std::string, QVariant> defaults = {
      {"screen", "idle"},      {"agent_status", "OFFLINE"}, {"greeting", "Hello"},     {"day_period", "morning"},
      {"call_timer", "00:00"}, {"allow_call_back", true},   {"allow_decline", true},   {"can_dial", false},
      {"connected", false},    {"declining", false},        {"keypad_shown", false},   {"muted", false},
      {"recording", false},    {"pairing_busy", false},     {"station_mode", false},   {"agent_name", ""},
      {"status_label", ""},    {"status_hint", ""},         {"status_action", ""},     {"date_text", ""},
      {"business_name", ""},   {"today_summary", ""},       {"queue_summary", ""},     {"shift_line", ""},
      {"station_name", ""},    {"call_title", ""},          {"call_number", ""},       {"call_label", ""},
      {"call_note", ""},       {"call_department", ""},     {"dtmf_digits", ""},       {"dial_text", ""},
      {"dial_display", ""},    {"dial_notice", ""},         {"caller_line_label", ""}, {"engine_host", ""},
      {"pairing_error", ""},   {"notes_text", ""}};
  // Every property but the three models has its default in the table.
  for (const auto& p : talvenne::test::window_properties(w)) {
    // The three models are constant properties and are checked by their row counts further down.
    if (p.property.isConstant()) continue;
    EXPECT_TRUE(defaults.count(p.property.name())) << p.property.name() << " has no default in the test";
  }
  for (const auto& [name, value] : defaults) {
    EXPECT_TRUE(ui.value(name).isValid()) << name << " is no property";
    const QVariant actual = ui.value(name);
    if (value.metaType().id() == QMetaType::Bool) {
      EXPECT_EQ(actual, value) << name;
    } else {
      EXPECT_EQ(actual, QVariant(value.toString())) << name;
    }
  }
  EXPECT_EQ(w.desk().departments()->count(), 0);
  EXPECT_EQ(w.desk().recent_calls()->count(), 0);
  EXPECT_EQ(w.dial_pad().search_results()->count(), 0);
  EXPECT_EQ(parts_shown(ui), std::vector<std::string>{"DeskScreen"});

  QQuickWindow& window = ui.quick_window();
  EXPECT_EQ(window.title(), "Velmora Talvenne");
  EXPECT_EQ(window.size(), QSize(540, 820));
  EXPECT_EQ(window.minimumSize(), QSize(460, 640));
  EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window.icon().isNull());
  EXPECT_EQ(QGuiApplication::font().families().value(0), "Inter");
  // The stock input takes the window's dark palette.
  QQuickItem* field = ui.add_item("import QtQuick.Controls.Basic\nTextField { objectName: \"probe_field\" }");
  ASSERT_NE(field, nullptr);
  auto* palette = field->property("palette").value<QObject*>();
  ASSERT_NE(palette, nullptr);
  EXPECT_LT(palette->property("base").value<QColor>().lightness(), 40);
  EXPECT_GT(palette->property("text").value<QColor>().lightness(), 200);
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

// A screen set on the window object before its markup is made is the one the window starts on,
// with what was set beside it; the desk it would otherwise start on is not made.
TEST(MainWindow, AScreenSetBeforeTheMarkupIsTheFirstOneMade) {
  // Shows that the function ran: the checks inside it would otherwise pass by not being made.
  bool called = false;
  UiHarness ui({540, 820}, [&](talvenne::ui::MainWindow& w) {
    called = true;
    // There is no window yet at this point, so the values below wait in the window object for the
    // markup to read.
    EXPECT_EQ(w.window(), nullptr);
    w.set_screen("pairing");
    w.pairing().set_engine_host("engine.example");
  });
  ASSERT_TRUE(called);
  EXPECT_EQ(parts_shown(ui), (std::vector<std::string>{"ScreenBackdrop", "PairingScreen"}));
  EXPECT_EQ(ui.items("DeskScreen").size(), 0u);
  ASSERT_NE(ui.item("PairingHostText"), nullptr);
  EXPECT_EQ(ui.item("PairingHostText")->property("text").toString(), "engine.example");
  ui.set("screen", "idle");
  EXPECT_EQ(parts_shown(ui), std::vector<std::string>{"DeskScreen"});
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(MainWindow, EachScreenValueShowsItsParts) {
  struct Case {
    const char* screen;
    std::vector<std::string> shown;
  };
  // The value is matched to the letter: another case, an underscore for the hyphen, an empty
  // string or an unknown word gives the bare backdrop. Idle is the one value here without the
  // backdrop, and three values share CallScreen.
  const Case cases[] = {
      {"idle", {"DeskScreen"}},
      {"station", {"ScreenBackdrop", "StationScreen"}},
      {"pairing", {"ScreenBackdrop", "PairingScreen"}},
      {"dialpad", {"ScreenBackdrop", "DialPadScreen"}},
      {"ringing", {"ScreenBackdrop", "CallScreen"}},
      {"connecting", {"ScreenBackdrop", "CallScreen"}},
      {"dialing", {"ScreenBackdrop", "CallScreen"}},
      {"in-call", {"ScreenBackdrop", "InCallScreen"}},
      {"", {"ScreenBackdrop"}},
      {"Idle", {"ScreenBackdrop"}},
      {"in_call", {"ScreenBackdrop"}},
      {"lobby", {"ScreenBackdrop"}},
  };
  UiHarness ui;
  for (const auto& c : cases) {
    ui.set("screen", QString::fromUtf8(c.screen));
    EXPECT_EQ(parts_shown(ui), c.shown) << "screen \"" << c.screen << "\"";
    // Empty for the values without a call screen, so the check is made for the three that have it.
    // 540 by 820 is the size the window opens with.
    for (QQuickItem* screen : ui.items("CallScreen")) {
      EXPECT_EQ(UiHarness::rect_of(screen), QRectF(0, 0, 540, 820));
    }
  }
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(MainWindow, CallScreenStaysAcrossItsValuesAndOtherScreensAreNewEachTime) {
  UiHarness ui;
  ui.set("screen", "ringing");
  // QPointer turns null when the item is destroyed, which is how the test sees that a screen is
  // gone without touching freed memory.
  QPointer<QQuickItem> call = ui.item("CallScreen");
  ASSERT_TRUE(call);
  // `marker` is not declared by the screen, so it becomes a dynamic property of this one instance.
  // A new instance lacks it, even if it happens to be made at the same address, which comparing
  // pointers would miss.
  call->setProperty("marker", 7);
  for (const char* value : {"connecting", "dialing", "ringing"}) {
    ui.set("screen", value);
    EXPECT_EQ(ui.item("CallScreen"), call.data()) << value;
    EXPECT_EQ(call->property("marker").toInt(), 7) << value;
  }
  ui.set("screen", "in-call");
  EXPECT_TRUE(call.isNull());
  ui.set("screen", "ringing");
  EXPECT_NE(ui.item("CallScreen"), nullptr);
  EXPECT_FALSE(ui.item("CallScreen")->property("marker").isValid());

  // A screen left and entered again is a fresh instance.
  for (const char* value : {"dialpad", "idle", "pairing", "station", "in-call"}) {
    ui.set("screen", value);
    QPointer<QQuickItem> first;
    for (const char* name : parts) {
      // Finds whichever screen belongs to this value. The backdrop is skipped because it stands
      // behind several screens and is not the part under test.
      if (std::string(name) != "ScreenBackdrop" && ui.item(name)) first = ui.item(name);
    }
    ASSERT_TRUE(first) << value;
    first->setProperty("marker", 1);
    // Going to idle would not leave idle, so that one value makes its detour through the dial pad.
    ui.set("screen", std::string(value) == "idle" ? "dialpad" : "idle");
    EXPECT_TRUE(first.isNull()) << value;
    ui.set("screen", value);
    for (const char* name : parts) {
      if (std::string(name) == "ScreenBackdrop") continue;
      if (QQuickItem* again = ui.item(name)) {
        EXPECT_FALSE(again->property("marker").isValid()) << value;
      }
    }
  }
}

TEST(MainWindow, AlwaysOnTopExactlyWhileRinging) {
  UiHarness ui;
  // Ringing comes back between the other values, so each of them is tested as a drop from on top,
  // and ringing itself as a rise from each of them but the last.
  const std::pair<const char*, bool> steps[] = {{"ringing", true},  {"connecting", false}, {"ringing", true},
                                                {"dialing", false}, {"ringing", true},     {"idle", false},
                                                {"ringing", true},  {"in-call", false}};
  for (const auto& [value, on_top] : steps) {
    ui.set("screen", value);
    EXPECT_EQ(bool(ui.quick_window().flags() & Qt::WindowStaysOnTopHint), on_top) << value;
    EXPECT_TRUE(ui.quick_window().isVisible()) << value;
  }
}

// Through the stand-in screens' action functions; a built screen takes its rows out of this table
// and clicks its own controls instead.
TEST(MainWindow, EveryCallbackRaisedByAScreenReachesTheProgramOnce) {
  struct Case {
    const char* screen;
    const char* part;
    const char* action;
    const char* argument;  // null: the action takes none
    RaisedCallback expected;
  };
  // Arguments have to arrive as given: the spaces in " 123 456" are not trimmed and a key need not
  // be ASCII. Hanging up and cancelling an outgoing call raise the same hang_up.
  const Case cases[] = {
      {"ringing", "CallScreen", "press_accept", nullptr, {"accept_call", ""}},
      {"ringing", "CallScreen", "choose_reason", "WRONG_DEPARTMENT", {"decline_call", "WRONG_DEPARTMENT"}},
      {"dialing", "CallScreen", "press_cancel", nullptr, {"hang_up", ""}},
      {"in-call", "InCallScreen", "press_hang_up", nullptr, {"hang_up", ""}},
      {"in-call", "InCallScreen", "press_mute", nullptr, {"toggle_mute", ""}},
      {"in-call", "InCallScreen", "press_key", "#", {"send_dtmf", "#"}},
      {"dialpad", "DialPadScreen", "press_key", "call", {"dial_pad_key", "call"}},
      {"dialpad", "DialPadScreen", "press_key", "é", {"dial_pad_key", "é"}},
      {"dialpad", "DialPadScreen", "press_back", nullptr, {"close_dial_pad", ""}},
      {"dialpad", "DialPadScreen", "press_caller_line", nullptr, {"next_caller_line", ""}},
      {"dialpad", "DialPadScreen", "pick", "dial:+15550100", {"call_back", "dial:+15550100"}},
      {"pairing", "PairingScreen", "submit", " 123 456", {"submit_pairing_code", " 123 456"}},
  };
  UiHarness ui;
  for (const auto& c : cases) {
    ui.set("screen", c.screen);
    QQuickItem* part = ui.item(c.part);
    ASSERT_NE(part, nullptr) << c.part;
    // Emptied after the switch, so the list below holds what the action alone raised.
    ui.clear_callbacks();
    // Functions written in QML take their parameters as QVariant, and invokeMethod finds one by
    // its parameter types, so the string has to be wrapped. It returns false when no function
    // fits, which stops the test instead of looking like a missing callback.
    const bool invoked = c.argument == nullptr ? QMetaObject::invokeMethod(part, c.action)
                                               : QMetaObject::invokeMethod(
                                                     part, c.action, Q_ARG(QVariant, QString::fromUtf8(c.argument)));
    ASSERT_TRUE(invoked) << c.part << "." << c.action;
    EXPECT_EQ(ui.callbacks(), std::vector<RaisedCallback>{c.expected}) << c.part << "." << c.action;
  }
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

TEST(MainWindow, ScreensWriteDecliningAndKeypadShown) {
  UiHarness ui;
  ui.set("screen", "ringing");
  QQuickItem* call = ui.item("CallScreen");
  ASSERT_TRUE(QMetaObject::invokeMethod(call, "press_decline"));
  EXPECT_TRUE(ui.window().call().declining());
  // A reason clears `declining` before the callback runs.
  bool declining_seen = true;
  // The slot runs inside the signal, so it sees `declining` as the program would at that moment.
  // Since `declining_seen` starts as true, a signal that did not come fails the check too.
  QObject::connect(&ui.window(), &talvenne::ui::MainWindow::decline_call, &ui.window(),
                   [&] { declining_seen = ui.window().call().declining(); });
  ASSERT_TRUE(QMetaObject::invokeMethod(call, "choose_reason", Q_ARG(QVariant, QString("BREAK"))));
  EXPECT_FALSE(declining_seen);
  ASSERT_TRUE(QMetaObject::invokeMethod(call, "press_decline"));
  ASSERT_TRUE(QMetaObject::invokeMethod(call, "press_back"));
  EXPECT_FALSE(ui.window().call().declining());

  ui.set("screen", "in-call");
  QQuickItem* in_call = ui.item("InCallScreen");
  // One action both opens and closes the keypad, so the second call has to undo the first.
  ASSERT_TRUE(QMetaObject::invokeMethod(in_call, "press_keypad"));
  EXPECT_TRUE(ui.window().call().keypad_shown());
  ASSERT_TRUE(QMetaObject::invokeMethod(in_call, "press_keypad"));
  EXPECT_FALSE(ui.window().call().keypad_shown());
}

TEST(MainWindow, FixtureSetsPropertiesAndRowsInFileOrder) {
  UiHarness ui;
  auto& w = ui.window();
  // On its own this check would pass if the signal did not come; the `screen` entry in the list of
  // changes below shows that it did.
  QObject::connect(&w, &talvenne::ui::MainWindow::screen_changed, &w, [&] {
    // By the time the screen turns, the rows before it in the file are in.
    EXPECT_EQ(w.desk().departments()->count(), 2);
  });
  ui.load_fixture("tests/ui/fixtures/ringing_desk.json");
  // Models appear as name:inserted among the plain properties, in the order of the file. The
  // screen comes last, so it is made with its data in place.
  EXPECT_EQ(ui.property_changes(),
            (std::vector<std::string>{"call_title", "call_number", "call_department", "allow_decline",
                                      "departments:inserted", "recent_calls:inserted", "screen"}));
  EXPECT_EQ(w.call().call_title(), "Ann Lee");
  // The default is true, so a false here shows that the fixture's value arrived.
  EXPECT_FALSE(w.call().allow_decline());
  EXPECT_NE(ui.item("CallScreen"), nullptr);
  ASSERT_EQ(w.desk().departments()->count(), 2);
  EXPECT_EQ(w.desk().departments()->rows()[0].callers.size(), 2u);
  EXPECT_EQ(w.desk().departments()->team(0)->rows()[0].name, "Bo Berg");
  EXPECT_EQ(w.desk().recent_calls()->rows()[0].title, "Eve");
  EXPECT_TRUE(w.desk().recent_calls()->rows()[0].inbound);
}

TEST(MainWindow, StockInputTakesKeysInTheWindow) {
  UiHarness ui;
  QQuickItem* field = ui.add_item(
      "import QtQuick.Controls.Basic\n"
      "TextField { objectName: \"code\"; x: 40; y: 40; width: 200; focus: true; "
      "onAccepted: main_window.submit_pairing_code(text) }");
  ASSERT_NE(field, nullptr);
  ui.click(ui.rect("code").center());
  ui.type("12 34");
  // "12 34" loses its 4, leaving "12 3", and "56" then makes it "12 356".
  ui.key(Qt::Key_Backspace);
  ui.type("56");
  ui.key(Qt::Key_Return);
  EXPECT_EQ(ui.callbacks(), (std::vector<RaisedCallback>{{"submit_pairing_code", "12 356"}}));
}

TEST(MainWindow, MinimumSizeFollowsWhatTheShownScreenNeeds) {
  UiHarness ui;
  QQuickItem* desk = ui.item("DeskScreen");
  // For width and height apart, the larger of the screen's need and the floor of 460 by 640
  // counts: 600 beats 460, but 500 does not beat 640, giving 600 by 640. The window, opened at 540
  // by 820, grows in width and keeps its height.
  desk->setProperty("minimum_width", 600.0);
  desk->setProperty("minimum_height", 500.0);
  ui.settle();
  EXPECT_EQ(ui.quick_window().minimumSize(), QSize(600, 640));
  EXPECT_EQ(ui.quick_window().size(), QSize(600, 820)) << "grown to what the screen needs";
  // The need goes with the screen that had it, so the minimum falls back to the floor.
  ui.set("screen", "pairing");
  EXPECT_EQ(ui.quick_window().minimumSize(), QSize(460, 640));
  ui.item("PairingScreen")->setProperty("minimum_height", 700.0);
  ui.settle();
  EXPECT_EQ(ui.quick_window().minimumSize(), QSize(460, 700));
  ui.set("screen", "");
  EXPECT_EQ(ui.quick_window().minimumSize(), QSize(460, 640));
  ui.resize({300, 300});
  EXPECT_EQ(ui.quick_window().size(), QSize(460, 640));
}

// usWeightClass of the font's OS/2 table.
int weight_class(const QByteArray& font) {
  // Font files store numbers with the high byte first. The uchar cast keeps bytes from 0x80 up
  // from turning negative where char is signed: 0x01 0x90 gives 256 + 144 = 400.
  auto u16 = [&](int at) { return (uchar(font[at]) << 8) | uchar(font[at + 1]); };
  auto u32 = [&](int at) { return (u16(at) << 16) | u16(at + 2); };
  const int tables = u16(4);
  for (int i = 0; i < tables; ++i) {
    // The directory starts after a 12-byte header with 16 bytes for each table; the tag comes
    // first and the table's offset 8 bytes in.
    const int record = 12 + 16 * i;
    if (font.mid(record, 4) == "OS/2") return u16(u32(record + 8) + 4);
  }
  return -1;
}

TEST(MainWindow, FacesAreTrueTypeSubsetsOfInter) {
  UiHarness ui;
  // The weights follow the order of `inter_face_paths`, so reordering that array breaks the
  // pairing here.
  const std::pair<const char*, int> faces[] = {{talvenne::ui::inter_face_paths[0], 400},
                                               {talvenne::ui::inter_face_paths[1], 500},
                                               {talvenne::ui::inter_face_paths[2], 600},
                                               {talvenne::ui::inter_face_paths[3], 700}};
  std::vector<char32_t> covered;
  for (char32_t c = 0x20; c <= 0x7E; ++c) covered.push_back(c);
  for (char32_t c = 0xA0; c <= 0xFF; ++c)
    if (c != 0xAD) covered.push_back(c);
  for (char32_t c :
       {0x131,  0x152,  0x153,  0x2002, 0x2009, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
        0x2022, 0x2026, 0x2032, 0x2033, 0x2039, 0x203A, 0x2044, 0x2074, 0x20AC, 0x2122, 0x2191, 0x2193, 0x2212}) {
    covered.push_back(c);
  }
  for (const auto& [path, weight] : faces) {
    QFile file(QString::fromLatin1(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    const QByteArray bytes = file.readAll();
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    EXPECT_EQ(bytes.left(4), QByteArray("\x00\x01\x00\x00", 4)) << path << " is not TrueType";
    EXPECT_LT(bytes.size(), 120000) << path;
    QRawFont font(bytes, 16);
    ASSERT_TRUE(font.isValid()) << path;
    EXPECT_EQ(font.familyName(), "Inter") << path;
    EXPECT_EQ(font.unitsPerEm(), 2048) << path;
    EXPECT_EQ(weight_class(bytes), weight) << path;
    for (char32_t c : covered) EXPECT_TRUE(font.supportsCharacter(c)) << path << " lacks U+" << std::hex << int(c);
    // A letter outside `covered`. Together with the size limit it shows that the file was cut
    // down, while the loop above shows that nothing needed was cut.
    EXPECT_FALSE(font.supportsCharacter(U'\u0416')) << path << " is not a subset";
  }
  const QStringList styles = QFontDatabase::styles("Inter");
  for (const char* style : {"Regular", "Medium", "SemiBold", "Bold"}) {
    EXPECT_TRUE(styles.contains(style)) << style << " in " << styles.join(", ").toStdString();
  }
}

TEST(MainWindow, WindowIconIsTheLogoOnceTheFirstFrameIsShown) {
  UiHarness ui;
  // Waiting this way keeps events running, which the first frame needs; a plain sleep would hold
  // it up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.quick_window().icon().isNull(); }, 10000)) << "no icon after a frame";
  const QImage icon = ui.quick_window().icon().pixmap(256, 256).toImage();
  ASSERT_EQ(icon.size(), QSize(256, 256));
  ui.save_png(icon, "logo-256");
  // Allows a difference under 40 per channel, since the background shifts from teal to indigo
  // across the square. Alpha is not compared.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
  };
  // Transparent outside the rounded square, teal at the top-left, indigo at the bottom-right,
  // and the white handset in the middle.
  EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0);
  EXPECT_TRUE(near(icon.pixelColor(30, 60), QColor("#2dd4bf"))) << icon.pixelColor(30, 60).name().toStdString();
  EXPECT_TRUE(near(icon.pixelColor(236, 200), QColor("#6366f1"))) << icon.pixelColor(236, 200).name().toStdString();
  // No tolerance for the handset: both points must be pure, opaque white.
  EXPECT_EQ(icon.pixelColor(82, 93), QColor(Qt::white)) << icon.pixelColor(82, 93).name().toStdString();
  EXPECT_EQ(icon.pixelColor(178, 179), QColor(Qt::white)) << icon.pixelColor(178, 179).name().toStdString();
}

}  // namespace
