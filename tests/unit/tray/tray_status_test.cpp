// The tray's icon pixels, and the view's statuses shown on a tray through its board.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>
#include <thread>

#include "test_support.h"
#include "tray/tray_icon.h"

namespace talvenne::tray {
namespace {

constexpr Rgb green{0x34, 0xD3, 0x99};
constexpr Rgb blue{0x60, 0xA5, 0xFA};
constexpr Rgb amber{0xFB, 0xBF, 0x24};

// A plain square logo: its colour shows wherever the dot is not.
const QByteArray square_logo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
         <rect x="0" y="0" width="512" height="512" fill="#2040c0"/>
         <rect x="0" y="0" width="256" height="256" fill="#ffffff" fill-opacity="0.5"/>
       </svg>)";

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(RenderTrayIcon, LogoWithTheDotOverItsLowerRightCorner) {
  const QImage icon = render_tray_icon(square_logo, green);
  ASSERT_EQ(icon.size(), QSize(64, 64));
  icon.save(QString::fromStdString((test::output_dir() / "tray-icon-square.png").string()));

  EXPECT_EQ(at(icon, 49, 49), QColor(0x34, 0xD3, 0x99));
  EXPECT_EQ(at(icon, 48, 48), QColor(0x34, 0xD3, 0x99));
  EXPECT_EQ(at(icon, 49, 41), QColor(0x34, 0xD3, 0x99));  // 7.5 from the centre
  // Between radius 10 and 14: the dark ring, on all four sides.
  for (const auto& [x, y] : {std::pair{61, 49}, std::pair{36, 49}, std::pair{49, 61}, std::pair{49, 36}}) {
    EXPECT_EQ(at(icon, x, y), QColor(0x11, 0x12, 0x14)) << x << ',' << y;
  }
  // Beyond 14 the logo shows again, and the logo fills the whole canvas at 0.125 scale.
  EXPECT_EQ(at(icon, 49, 33), QColor(0x20, 0x40, 0xc0));
  EXPECT_EQ(at(icon, 63, 63), QColor(0x20, 0x40, 0xc0));
  EXPECT_EQ(at(icon, 40, 20), QColor(0x20, 0x40, 0xc0));
  const QColor shine = at(icon, 31, 31);  // half-white over blue, still opaque
  EXPECT_NEAR(shine.red(), 0x90, 1);
  EXPECT_NEAR(shine.green(), 0xa0, 1);
  EXPECT_NEAR(shine.blue(), 0xe0, 1);
  EXPECT_EQ(shine.alpha(), 255);
  EXPECT_EQ(at(icon, 32, 31), QColor(0x20, 0x40, 0xc0));  // the white square ends at 256 units
}

TEST(RenderTrayIcon, TheProgramsLogoWithAStatusDot) {
  const QImage icon = render_tray_icon(blue);
  ASSERT_EQ(icon.size(), QSize(64, 64));
  icon.save(QString::fromStdString((test::output_dir() / "tray-icon-logo-blue.png").string()));
  EXPECT_EQ(at(icon, 0, 0).alpha(), 0) << "outside the rounded square";
  const QColor teal = at(icon, 8, 8);  // the gradient's top-left end
  EXPECT_EQ(teal.alpha(), 255);
  EXPECT_GT(teal.green(), teal.red() + 60);
  EXPECT_EQ(at(icon, 49, 49), QColor(0x60, 0xA5, 0xFA));
  EXPECT_EQ(at(icon, 61, 49), QColor(0x11, 0x12, 0x14));
  const QImage bare = render_tray_icon(std::nullopt);
  EXPECT_EQ(at(bare, 8, 8), teal);
  EXPECT_NE(at(bare, 49, 49), QColor(0x60, 0xA5, 0xFA));
  EXPECT_EQ(at(bare, 49, 49).alpha(), 255);
}

TEST(RenderTrayIcon, WithoutADotTheLogoIsUntouched) {
  const QImage icon = render_tray_icon(square_logo, std::nullopt);
  EXPECT_EQ(at(icon, 49, 49), QColor(0x20, 0x40, 0xc0));
  EXPECT_EQ(at(icon, 61, 49), QColor(0x20, 0x40, 0xc0));
}

TEST(RenderTrayIcon, PixelsAreStraightNotPremultiplied) {
  const QByteArray half = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">
      <rect width="512" height="512" fill="#c08040" fill-opacity="0.5"/></svg>)";
  const QImage icon = render_tray_icon(half, std::nullopt);
  ASSERT_EQ(icon.format(), QImage::Format_RGBA8888);
  const uchar* px = icon.constScanLine(10) + 10 * 4;
  EXPECT_NEAR(px[3], 128, 1);
  // Premultiplied bytes would be about half of these.
  EXPECT_NEAR(px[0], 0xc0, 1);
  EXPECT_NEAR(px[1], 0x80, 1);
  EXPECT_NEAR(px[2], 0x40, 1);
}

TEST(RenderTrayIcon, AnUnreadableLogoLeavesOnlyTheDot) {
  const QImage icon = render_tray_icon(QByteArray("<svg this is not"), amber);
  EXPECT_EQ(at(icon, 49, 49), QColor(0xFB, 0xBF, 0x24));
  EXPECT_EQ(at(icon, 61, 49), QColor(0x11, 0x12, 0x14));
  const uchar* corner = icon.constScanLine(5) + 5 * 4;
  EXPECT_EQ(corner[0] | corner[1] | corner[2] | corner[3], 0);
  const QImage bare = render_tray_icon(QByteArray("nope"), std::nullopt);
  EXPECT_EQ(bare.pixelColor(49, 49).alpha(), 0);
}

// Runs the queued UI-thread work.
void run_posts() { QCoreApplication::processEvents(); }

using view::TrayStatus;
using view::TrayStatusBoard;

struct Tray {
  std::unique_ptr<QSystemTrayIcon> icon = std::make_unique<QSystemTrayIcon>();
  std::unique_ptr<QAction> status = std::make_unique<QAction>(QStringLiteral("Connecting…"));

  void attach(TrayStatusBoard& board) {
    icon->setToolTip(QStringLiteral("Velmora Talvenne"));
    attach_tray(board, {icon.get(), status.get()});
  }
  QColor dot() const { return icon->icon().pixmap(64, 64).toImage().pixelColor(49, 49); }
};

TEST(TrayStatusBoard, PendingUntilTheTrayIsAttachedThenShownAtOnce) {
  TrayStatusBoard board;
  board.start();
  ASSERT_FALSE(board.attached());
  view::post_tray_status("AWAY", true);
  view::post_tray_status("AVAILABLE", true);  // replaces the older one
  EXPECT_EQ(board.pending(), std::nullopt) << "nothing runs before the UI thread does";
  run_posts();
  EXPECT_EQ(board.pending(), (TrayStatus{"Available", green}));

  Tray tray;
  tray.attach(board);
  EXPECT_TRUE(board.attached());
  EXPECT_EQ(board.pending(), std::nullopt);
  EXPECT_EQ(tray.icon->toolTip(), QStringLiteral("Velmora Talvenne · Available"));
  EXPECT_EQ(tray.status->text(), QStringLiteral("Available"));
  EXPECT_EQ(tray.dot(), QColor(0x34, 0xD3, 0x99));

  // From a worker thread, once the tray is there.
  std::thread([] { view::post_tray_status("RINGING", true); }).join();
  run_posts();
  EXPECT_EQ(tray.icon->toolTip(), QStringLiteral("Velmora Talvenne · On a call"));
  EXPECT_EQ(tray.status->text(), QStringLiteral("On a call"));
  EXPECT_EQ(tray.dot(), QColor(0x60, 0xA5, 0xFA));

  view::post_tray_status("AVAILABLE", false);
  run_posts();
  EXPECT_EQ(tray.icon->toolTip(), QStringLiteral("Velmora Talvenne · Connecting…"));
  EXPECT_EQ(tray.dot(), QColor(0x6B, 0x72, 0x80));
  EXPECT_EQ(board.pending(), std::nullopt);

  // Once the tray is gone, statuses wait again.
  tray.icon.reset();
  EXPECT_FALSE(board.attached());
  board.show({"Away", amber});
  EXPECT_EQ(board.pending(), (TrayStatus{"Away", amber}));
}

TEST(TrayStatusBoard, OnlyAStartedBoardTakesPosts) {
  TrayStatusBoard first;
  first.start();
  {
    TrayStatusBoard second;
    second.start();  // the shell's new board takes over
    view::post_tray_status("AWAY", true);
    run_posts();
    EXPECT_EQ(second.pending(), (TrayStatus{"Away", amber}));
    EXPECT_EQ(first.pending(), std::nullopt);
  }  // gone, and so stopped
  EXPECT_EQ(TrayStatusBoard::started(), nullptr);

  first.start();
  view::post_tray_status("AVAILABLE", true);
  first.stop();  // stopped before the UI thread ran the post
  run_posts();
  EXPECT_EQ(first.pending(), std::nullopt);
  first.stop();  // twice is harmless
}

}  // namespace
}  // namespace talvenne::tray

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
