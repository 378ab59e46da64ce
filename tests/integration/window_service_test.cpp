// The test run's X server is real and has GL: a Qt Quick window with a graphical effect renders
// and is grabbed to a PNG.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "test_support.h"

namespace {

const char* scene = R"(
import QtQuick
import Qt5Compat.GraphicalEffects
Window {
  width: 320; height: 200; visible: true; color: "#102030"
  Rectangle { id: box; x: 100; y: 60; width: 120; height: 80; color: "#e04060"; visible: false }
  Glow { anchors.fill: box; source: box; radius: 16; samples: 33; color: "#40ff80"; spread: 0.5 }
}
)";

TEST(WindowService, QuickWindowWithEffectIsGrabbed) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(scene, QUrl::fromLocalFile("scene.qml"));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(200);

  const QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  const auto path = talvenne::test::output_dir() / "window-service.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path.string())));

  const qreal dpr = image.devicePixelRatio();
  auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
  EXPECT_EQ(at(5, 5), QColor("#102030"));
  EXPECT_EQ(at(160, 100), QColor("#e04060"));
  // The glow spills green past the box's edge: only a working GL effect draws it.
  const QColor halo = at(94, 100);
  EXPECT_GT(halo.green(), 0x60) << halo.name().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
