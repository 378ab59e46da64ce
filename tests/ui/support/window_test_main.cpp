// The main of every UI test: the application object, on the basic render loop so that frames and
// animations run on this thread, where the harness drives them.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QSG_RENDER_LOOP", "basic");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
