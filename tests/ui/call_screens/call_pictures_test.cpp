// Pictures of the call screens as an agent sees them, checked at probe pixels and kept in the
// test output; and every control inside the window at its least size.
#include <gtest/gtest.h>
#include <QQuickItem>

#include "call_probes.h"
#include "window_harness.h"

namespace {

using talvenne::test::UiHarness;
using talvenne::test::call::expect_controls_inside_window;
using talvenne::test::call::load_call;
using talvenne::test::call::near;
using talvenne::test::call::pixel;

// Probes on a disc of a button: a solid pixel of its colour beside the icon.
QColor disc(UiHarness& ui, const QImage& shot, const char* button) {
  // The circle is looked up under the named button because each button has an item called
  // "circle". Eight pixels in from the left edge at mid-height is on the disc and still well short
  // of the icon in the middle.
  const QRectF circle = ui.rect("circle", ui.item(button));
  return pixel(shot, {circle.left() + 8, circle.center().y()});
}

QImage picture(UiHarness& ui, const std::string& name) {
  // Hovers and clicks have to come before this call, so that the advance carries their colour
  // changes to the end. The picture is saved before the caller probes it, so a failed probe still
  // leaves the file to look at.
  ui.advance(300);  // past the buttons' colour animations; the rings stand where 300 ms puts them
  QImage shot = ui.grab();
  ui.save_png(shot, name);
  return shot;
}

// The sum of the channels, 0 to 765, for faint white faces. White at alpha 15 of 255 lifts a
// channel by at most 15 but the sum by up to 45, which leaves room for the margin of 15 the tests
// ask for.
int brightness(QColor c) { return c.red() + c.green() + c.blue(); }

TEST(CallPictures, Ringing) {
  UiHarness ui;
  load_call(ui);
  ui.set("screen", "ringing");
  const QImage shot = picture(ui, "call-ringing");
  EXPECT_TRUE(near(disc(ui, shot, "AcceptButton"), QColor("#10b981"), 3));
  EXPECT_TRUE(near(disc(ui, shot, "DeclineButton"), QColor("#f43f5e"), 3));
  const QRectF avatar = ui.rect("CallAvatar");
  const QColor start = pixel(shot, {avatar.left() + 30, avatar.top() + 40});
  // One channel's lead over another is checked, not an exact colour, since the gradient is already
  // blending at this point. The start colour #5eead4 has green 234 over red 94, a lead of 140.
  EXPECT_GT(start.green(), start.red() + 80) << "teal where the gradient starts";
  // The second ring's border, 114 px out at 300 ms, shows teal against the dimmed backdrop.
  const QColor ring = pixel(shot, {avatar.center().x(), avatar.center().y() - 113});
  // The second ring runs half of the 2200 ms cycle ahead, so at 300 ms its progress is 0.5 + 300 /
  // 2200 = 0.64. Its diameter is then 120 + 170 * 0.64 = 228 and its radius 114: 113 px up is on
  // the border, 125 px up is past it.
  const QColor outside = pixel(shot, {avatar.center().x(), avatar.center().y() - 125});
  EXPECT_GT(ring.green(), outside.green() + 20);
}

TEST(CallPictures, DecliningWithReasons) {
  UiHarness ui;
  load_call(ui);
  ui.set("screen", "ringing");
  // The panel is opened by a real click on the disc, not by setting `declining`, so the picture
  // shows what an agent gets.
  ui.click(ui.rect("circle", ui.item("DeclineButton")).center());
  ASSERT_NE(ui.item("DeclineReasonsPanel"), nullptr);
  const auto rows = ui.items("DeclineReasonRow");
  // The rows are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(rows.size(), 4u);
  ui.hover(UiHarness::rect_of(rows[1]).center());
  const QImage shot = picture(ui, "call-declining");
  const QRectF plain = UiHarness::rect_of(rows[0]);
  // Both pixels lie at the same height, 6 px to either side of the pill's left edge, so the
  // backdrop behind them is nearly the same and the difference comes from the pill.
  EXPECT_GT(brightness(pixel(shot, {plain.left() + 6, plain.center().y()})),
            brightness(pixel(shot, {plain.left() - 6, plain.center().y()})) + 15)
      << "the faint white pill";
  const QRectF hovered = UiHarness::rect_of(rows[1]);
  const QColor rose = pixel(shot, {hovered.left() + 6, hovered.center().y()});
  EXPECT_GT(rose.red(), rose.green() + 30) << "the pill under the pointer";
}

TEST(CallPictures, Dialing) {
  UiHarness ui;
  // Without load_call: a dialled number stands as the title, with no name, label or department.
  ui.set("call_title", "+44 207 946 0321");
  ui.set("screen", "dialing");
  const QImage shot = picture(ui, "call-dialing");
  EXPECT_TRUE(near(disc(ui, shot, "CancelButton"), QColor("#f43f5e"), 3));
  const QRectF avatar = ui.rect("CallAvatar");
  const QColor flat = pixel(shot, {avatar.left() + 30, avatar.top() + 40});
  // The same spot as in the ringing picture. Dialing's start colour #818cf8 has blue 248 over
  // green 140, a lead of 108.
  EXPECT_GT(flat.blue(), flat.green() + 60) << "indigo from start to end";
  const QColor ring = pixel(shot, {avatar.center().x(), avatar.center().y() - 113});
  const QColor outside = pixel(shot, {avatar.center().x(), avatar.center().y() - 125});
  EXPECT_GT(ring.blue(), outside.blue() + 20) << "indigo rings";
}

TEST(CallPictures, Connecting) {
  UiHarness ui;
  load_call(ui);
  ui.set("screen", "connecting");
  const QImage shot = picture(ui, "call-connecting");
  const QRectF avatar = ui.rect("CallAvatar");
  // The two spots that tell ring from backdrop while it rings. There a ring lifts green by more
  // than 20; here they may differ by 6 at most, which leaves room for shading in the backdrop.
  EXPECT_TRUE(near(pixel(shot, {avatar.center().x(), avatar.center().y() - 113}),
                   pixel(shot, {avatar.center().x(), avatar.center().y() - 125}), 6))
      << "no rings";
  // Both probes are in the avatar's middle column: 6 px above its edge, where the glow is strong,
  // and 50 px above, where it has faded.
  const QColor glow = pixel(shot, {avatar.center().x(), avatar.top() - 6});
  const QColor beyond = pixel(shot, {avatar.center().x(), avatar.top() - 50});
  EXPECT_GT(glow.green(), beyond.green() + 15) << "the avatar's teal glow, fading out";
  const QRectF joining = ui.rect("JoiningText");
  EXPECT_GT(joining.top(), ui.rect("CallDepartment").bottom());
}

TEST(CallPictures, InCall) {
  UiHarness ui;
  load_call(ui);
  ui.set("queue_summary", "2 waiting in Sales \u00b7 1:12");
  ui.set("screen", "in-call");
  const QImage shot = picture(ui, "in-call");
  EXPECT_TRUE(near(disc(ui, shot, "HangUpButton"), QColor("#f43f5e"), 3));
  EXPECT_TRUE(near(disc(ui, shot, "MuteButton"), QColor("#334155"), 3));
  EXPECT_TRUE(near(disc(ui, shot, "KeypadToggleButton"), QColor("#334155"), 3));
  const QRectF avatar = ui.rect("avatar_circle");
  const QColor green = pixel(shot, {avatar.left() + 30, avatar.top() + 40});
  EXPECT_GT(green.green(), green.red() + 80);
  const QRectF pill = ui.rect("InCallNoticePill");
  // Red is compared across the pill's left edge, as its tint is too faint to be told by a fixed
  // colour.
  const QColor rose = pixel(shot, {pill.left() + 6, pill.center().y()});
  const QColor beside = pixel(shot, {pill.left() - 6, pill.center().y()});
  EXPECT_GT(rose.red(), beside.red() + 15) << "the notice pill";
}

TEST(CallPictures, KeypadOpen) {
  UiHarness ui;
  load_call(ui);
  ui.set("dtmf_digits", "1*2");
  ui.set("screen", "in-call");
  ui.click(ui.rect("circle", ui.item("KeypadToggleButton")).center());
  // The click leaves the pointer on the toggle. It is moved to the corner so that the probes read
  // resting colours, with nothing hovered.
  ui.hover({5, 5});
  const QImage shot = picture(ui, "in-call-keypad");
  // Indigo marks the open keypad; the same disc is #334155 while it is closed.
  EXPECT_TRUE(near(disc(ui, shot, "KeypadToggleButton"), QColor("#6366f1"), 3));
  const QRectF key = ui.rect("InCallKey_5");
  EXPECT_GT(brightness(pixel(shot, {key.left() + 6, key.center().y()})),
            brightness(pixel(shot, {key.left() - 6, key.center().y()})) + 15)
      << "the key's faint face";
}

TEST(CallPictures, MutedWithRec) {
  UiHarness ui;
  load_call(ui);
  ui.set("screen", "in-call");
  ui.set("muted", true);
  ui.set("recording", true);
  const QImage shot = picture(ui, "in-call-muted-rec");
  EXPECT_TRUE(near(disc(ui, shot, "MuteButton"), QColor("#f59e0b"), 3));
  const QRectF badge = ui.rect("RecordingBadge");
  // At mid-height a rounded end reaches its full width, so 3 px inside the right edge is still on
  // the pill.
  const QColor inside = pixel(shot, {badge.right() - 3, badge.center().y()});
  const QColor outside = pixel(shot, {badge.right() + 4, badge.center().y()});
  EXPECT_GT(inside.red(), outside.red() + 15) << "the red pill";
  // While muted the activity bars lie flat, each 6 px high even after the picture's 300 ms.
  for (QQuickItem* bar : ui.items("ActivityBar")) EXPECT_DOUBLE_EQ(bar->height(), 6);
}

// Shrunk as far as the window lets it, each state keeps every control in view.
TEST(CallScreens, EveryControlIsInsideTheWindowAtItsLeastSize) {
  // `screen` is the value given to the property; `name` tells apart cases that share a screen, in
  // the failure messages and in the names of the saved pictures.
  struct Case {
    const char* name;
    const char* screen;
    bool declining;
    bool keypad;
  };
  const Case cases[] = {
      {"ringing", "ringing", false, false},       {"declining", "ringing", true, false},
      {"connecting", "connecting", false, false}, {"dialing", "dialing", false, false},
      {"in call", "in-call", false, false},       {"keypad", "in-call", false, true},
  };
  // One window goes through all the cases, so the recording badge, the twelve digits and the long
  // queue line set here stay on throughout and test the least size with plenty of content.
  UiHarness ui;
  load_call(ui);
  ui.set("recording", true);
  ui.set("dtmf_digits", "0123456789*#");
  ui.set("queue_summary", "3 waiting: Sales 2 (4:10), Support 1 (0:35)");
  for (const Case& c : cases) {
    // Both flags are written in every case, as the window still holds those of the case before:
    // "connecting" would otherwise inherit `declining` from "declining".
    ui.set("declining", c.declining);
    ui.set("keypad_shown", c.keypad);
    ui.set("screen", c.screen);
    // Smaller than the window allows, so it stops at its minimum, which the next lines read back.
    ui.resize({100, 100});
    const QSize least = ui.quick_window().size();
    EXPECT_EQ(least, ui.quick_window().minimumSize()) << c.name << "the picture is not at the least size";
    EXPECT_GE(least.width(), 460) << c.name;
    EXPECT_GE(least.height(), 640) << c.name;
    // The in-call state has a root item of its own; the other three states share CallScreen.
    QQuickItem* screen = ui.item(std::string(c.screen) == "in-call" ? "InCallScreen" : "CallScreen");
    ASSERT_NE(screen, nullptr) << c.name;
    expect_controls_inside_window(ui, screen, c.name);
    ui.advance(200);
    ui.save_png(ui.grab(), std::string("least-size-") + c.name);
    // Back to full size, so that the next case shrinks to its own minimum and does not start from
    // this one's.
    ui.resize({540, 820});
  }
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().front().toString().toStdString();
}

}  // namespace
