// The round call button in each of its uses: geometry, colours, hover and press looks, the glow
// and its animation on the frozen clock, and clicks.
#include <gtest/gtest.h>
#include <QQuickItem>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;

struct Use {
  const char* name;
  const char* icon;
  const char* label;
  int size;  // 0: left at its default
  const char* color;
  bool glow;
};

const Use uses[] = {
    {"AcceptButton", "call", "Accept", 80, "#10b981", true},
    {"DeclineButton", "call_end", "Decline", 0, "#f43f5e", true},
    {"CancelCallButton", "call_end", "Cancel", 80, "#f43f5e", true},
    {"KeypadToggleButton_shown", "dialpad", "Hide keys", 0, "#6366f1", true},
    {"KeypadToggleButton_hidden", "dialpad", "Keypad", 0, "#334155", false},
    {"MuteButton_muted", "mic_off", "Unmute", 0, "#f59e0b", true},
    {"MuteButton_unmuted", "mic", "Mute", 0, "#334155", false},
    {"HangUpButton", "call_end", "Hang up", 80, "#f43f5e", true},
    {"DialCallButton", "call", "", 72, "#10b981", true},
};

QString markup(const Use& use, QPointF at) {
  QString text = QString(
                     "CallActionButton { objectName: \"%1\"; x: %2; y: %3; icon: Icons.%4; label_text: \"%5\"; "
                     "button_color: \"%6\"; glow: %7; property int clicks: 0; onClicked: clicks++")
                     .arg(use.name)
                     .arg(at.x())
                     .arg(at.y())
                     .arg(use.icon)
                     .arg(use.label)
                     .arg(use.color)
                     .arg(use.glow ? "true" : "false");
  if (use.size != 0) text += QString("; size: %1").arg(use.size);
  return text + " }";
}

// Each channel scaled and clipped, as the button's brighter and darker looks are defined.
QColor scaled(QColor c, double factor) {
  auto channel = [&](int v) { return std::min(255, int(std::lround(v * factor))); };
  return QColor(channel(c.red()), channel(c.green()), channel(c.blue()), c.alpha());
}

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 2) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance &&
      std::abs(actual.alpha() - expected.alpha()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                       << expected.name(QColor::HexArgb).toStdString();
}

// The glow's blur radius as its two halos draw it (each the disc blurred at a fixed radius, shown
// at its weight), 0 when no glow is drawn; it follows the button's glow_radius.
double glow_blur(UiHarness& ui, QQuickItem* button) {
  double blur = 0;
  for (const char* name : {"glow", "hover_glow"}) {
    QQuickItem* halo = ui.item(name, button);
    const double fixed = halo->property("blur").toDouble();
    EXPECT_EQ(fixed, std::string(name) == "glow" ? 20 : 30) << name;
    EXPECT_EQ(halo->property("diameter").toDouble(), button->property("size").toDouble()) << name;
    if (halo->isVisible()) blur += fixed * halo->opacity();
  }
  EXPECT_NEAR(blur, button->property("glow_radius").toDouble(), 1e-9);
  return blur;
}

// The shader files of every effect under an item.
std::set<std::string> shaders_under(QQuickItem* item) {
  std::set<std::string> found;
  if (item->inherits("QQuickShaderEffect")) {
    for (const char* stage : {"vertexShader", "fragmentShader"})
      found.insert(item->property(stage).toUrl().fileName().toStdString());
  }
  for (QQuickItem* child : item->childItems()) found.merge(shaders_under(child));
  return found;
}

TEST(CallActionButton, EachUseHasItsGeometryColoursAndGlow) {
  UiHarness ui;
  ui.set("screen", "");  // the backdrop only, so nothing else takes the pointer
  const QPointF at(100, 100);
  for (const Use& use : uses) {
    SCOPED_TRACE(use.name);
    QQuickItem* button = ui.add_item(markup(use, at));
    ASSERT_NE(button, nullptr);
    const double size = use.size != 0 ? use.size : 68;
    const QColor color(use.color);
    const double inset = (80 - size) / 2;

    EXPECT_EQ(UiHarness::rect_of(button), QRectF(at.x(), at.y(), 80, 108));
    QQuickItem* circle = ui.item("circle", button);
    EXPECT_EQ(UiHarness::rect_of(circle), QRectF(at.x() + inset, at.y() + inset, size, size));
    EXPECT_DOUBLE_EQ(circle->property("radius").toDouble(), size / 2);
    EXPECT_TRUE(near(UiHarness::color_of(circle), color));
    QQuickItem* icon = ui.item("icon", button);
    const double icon_size = 0.42 * size;
    EXPECT_EQ(UiHarness::rect_of(icon), QRectF(at.x() + inset + (size - icon_size) / 2,
                                               at.y() + inset + (size - icon_size) / 2, icon_size, icon_size));
    EXPECT_EQ(UiHarness::color_of(icon, "fill"), QColor("#ffffff"));
    EXPECT_FALSE(icon->property("path").toString().isEmpty());
    QQuickItem* label = ui.item("label", button);
    const QRectF label_box = UiHarness::rect_of(label);
    EXPECT_EQ(label_box.topLeft(), QPointF(at.x(), at.y() + 90));
    EXPECT_EQ(label_box.width(), 80);
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(use.label));
    EXPECT_EQ(UiHarness::color_of(label), QColor("#8b93b0"));
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(label->property("textFormat").toInt(), 0) << "plain text";
    const QColor glow_color = button->property("glow_color").value<QColor>();
    EXPECT_TRUE(near(glow_color, QColor(color.red(), color.green(), color.blue(), 140), 1));
    EXPECT_EQ(glow_blur(ui, button), use.glow ? 20 : 0);

    // Hover: the fill brightens and the glow grows over 160 ms, linearly.
    const QPointF centre = UiHarness::rect_of(circle).center();
    ui.hover(centre);
    ui.advance(80);
    if (use.glow) {
      EXPECT_NEAR(glow_blur(ui, button), 25, 0.6);
    }
    ui.advance(80);
    EXPECT_TRUE(near(UiHarness::color_of(circle), scaled(color, 1.12)));
    EXPECT_EQ(glow_blur(ui, button), use.glow ? 30 : 0);

    // Press: darker, the glow unchanged; released outside, it raises nothing.
    ui.press(centre);
    ui.advance(160);
    EXPECT_TRUE(near(UiHarness::color_of(circle), scaled(color, 1 / 1.25)));
    EXPECT_EQ(glow_blur(ui, button), use.glow ? 30 : 0);
    const QPointF outside(at.x() + 200, at.y() + 40);
    ui.hover(outside);
    ui.release(outside);
    EXPECT_EQ(button->property("clicks").toInt(), 0);
    ui.advance(160);
    EXPECT_TRUE(near(UiHarness::color_of(circle), color));
    EXPECT_EQ(glow_blur(ui, button), use.glow ? 20 : 0);

    // A click in a corner of the circle's square, outside the disc, counts; the label does not.
    const QRectF square = UiHarness::rect_of(circle);
    ui.click(square.topLeft() + QPointF(1, 1));
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    ui.click(label_box.center());
    EXPECT_EQ(button->property("clicks").toInt(), 1);
    ui.hover(outside);
    ui.advance(160);
    delete button;
  }
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

// The window keeps every shader it was given until it closes, with the GL driver's compiled
// programs; a blur's weights would be part of its shader. The glow is drawn without effects, and
// its moves only fade two halos made once: however unevenly the frames come (a loaded machine
// draws at odd times), no effect appears and no halo is made anew.
TEST(CallActionButton, GlowMovesWithoutEffectsOrNewHalos) {
  UiHarness ui;
  ui.set("screen", "");
  QQuickItem* button = ui.add_item("CallActionButton { x: 200; y: 200; size: 80; button_color: \"#10b981\" }");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(shaders_under(button).empty());
  std::set<std::string> used;
  std::set<double> blurs;
  auto move = [&] {
    for (int step : {5, 11, 3, 17, 7, 13, 9, 2, 19, 1, 30, 60}) {
      ui.advance(step);
      used.merge(shaders_under(button));
      for (const char* name : {"glow", "hover_glow"}) blurs.insert(ui.item(name, button)->property("blur").toDouble());
    }
  };
  ui.hover({240, 240});
  move();
  ui.hover({480, 480});
  move();
  button->setProperty("glow", false);
  move();
  button->setProperty("glow", true);
  move();
  EXPECT_TRUE(used.empty()) << "effects drawn while the glow moved";
  EXPECT_EQ(blurs, (std::set<double>{20, 30})) << "halos made anew while the glow moved";
}

TEST(CallActionButton, GlowIsAtFiftyFivePercentWhateverTheButtonsAlpha) {
  UiHarness ui;
  QQuickItem* button = ui.add_item("CallActionButton { button_color: \"#40f43f5e\" }");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(near(button->property("glow_color").value<QColor>(), QColor(0xf4, 0x3f, 0x5e, 140), 1));
  EXPECT_TRUE(near(UiHarness::color_of(ui.item("circle", button)), QColor(0xf4, 0x3f, 0x5e, 0x40), 1));
}

TEST(CallActionButton, DrawsItsDiscIconAndHalo) {
  UiHarness ui;
  ui.set("screen", "");
  const QImage before = ui.grab();
  // All uses, four to a row.
  for (int i = 0; i < int(std::size(uses)); ++i) {
    ASSERT_NE(ui.add_item(markup(uses[i], QPointF(20 + (i % 4) * 130, 200 + (i / 4) * 160))), nullptr);
  }
  const QImage shot = ui.grab();
  ui.save_png(shot, "call-action-buttons");
  const qreal dpr = shot.devicePixelRatio();
  auto at = [&](const QImage& image, double x, double y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };

  // Accept (80, #10b981, glow) at 20, 200: the disc's colour left of the icon, the white handset,
  // and the halo just outside the disc tinted green where the window was dark.
  EXPECT_TRUE(near(at(shot, 20 + 12, 200 + 40), QColor("#10b981"), 3));
  EXPECT_TRUE(near(at(shot, 20 + 23.2 + 5.5 * 33.6 / 24, 200 + 23.2 + 5 * 33.6 / 24), QColor("#ffffff"), 3));
  const QColor halo = at(shot, 20 + 40, 200 - 6);
  const QColor dark = at(before, 20 + 40, 200 - 6);
  EXPECT_GT(halo.green(), dark.green() + 12) << halo.name().toStdString() << " over " << dark.name().toStdString();
  // The hidden keypad's button (68, #334155, no glow) at 20, 360 leaves the window as it was just
  // outside its disc (which starts at 6, 6).
  EXPECT_TRUE(near(at(shot, 20 + 40, 360 + 6 - 4), at(before, 20 + 40, 360 + 6 - 4), 3)) << "no halo";
  EXPECT_TRUE(near(at(shot, 20 + 40, 360 + 6 + 6), QColor("#334155"), 3));
}

// The glow's alpha (0 to 255) at a point `distance` outside a disc of `diameter`, as a Gaussian of
// deviation blur / 2 spreads the disc at 140 / 255: summed over the disc in quarter pixels.
double expected_glow(double diameter, double blur, double distance) {
  const double r = diameter / 2;
  const double sigma = blur / 2;
  const double px = 0;
  const double py = -(r + distance);
  double sum = 0;
  for (double y = -r + 0.125; y < r; y += 0.25) {
    for (double x = -r + 0.125; x < r; x += 0.25) {
      if (x * x + y * y > r * r) continue;
      const double dx = x - px;
      const double dy = y - py;
      sum += std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
    }
  }
  return 140 * sum * 0.25 * 0.25 / (2 * M_PI * sigma * sigma);
}

// How far past the disc's edge the glow still lifts the window by more than `level` of 255.
double reach(const std::vector<double>& levels, double level) {
  double far = 0;
  for (size_t d = 0; d < levels.size(); ++d) {
    if (levels[d] > level) far = double(d);
  }
  return far;
}

TEST(CallActionButton, GlowReachesAsFarAsItsBlurAtRestAndOnHover) {
  UiHarness ui;
  ui.set("screen", "");
  // A white glow over black shows the glow's alpha in each channel.
  ASSERT_NE(ui.add_item("Rectangle { width: 540; height: 820; color: \"#000000\" }"), nullptr);
  QQuickItem* button = ui.add_item("CallActionButton { x: 200; y: 200; size: 80; button_color: \"#ffffff\" }");
  ASSERT_NE(button, nullptr);
  const double top = 200;  // the disc's top, above its centre at 240, 240

  struct State {
    const char* name;
    double blur;
  };
  for (const State& state : {State{"at rest", 20}, State{"hovered", 30}}) {
    SCOPED_TRACE(state.name);
    if (state.blur == 30) {
      ui.hover({240, 240});
      ui.advance(160);
    }
    const QImage shot = ui.grab();
    ui.save_png(shot, std::string("call-action-button-glow-") + (state.blur == 30 ? "hovered" : "at-rest"));
    // Straight up from the centre, pixel rows above the disc's top (row top - 1 - d is d + 0.5 out).
    std::vector<double> measured;
    std::vector<double> model;
    for (int d = 0; d < 60; ++d) {
      measured.push_back(shot.pixelColor(240, int(top) - 1 - d).green());
      model.push_back(expected_glow(80, state.blur, d + 0.5));
    }
    for (int d : {2, 6, 10, 15, 20}) {
      EXPECT_NEAR(measured[d], model[d], 4) << d + 0.5 << " px out";
    }
    const double expected = reach(model, 4);
    EXPECT_NEAR(reach(measured, 4), expected, 2) << "the model's glow reaches " << expected << " px";
  }
}

}  // namespace
