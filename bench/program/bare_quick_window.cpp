// The peer of the program's start-up benchmark: a bare Qt Quick window of the main window's size
// and background, on the same kind of application object, and nothing else. With "--text-field"
// it also holds one line of text and Qt's stock single-line input: the least the pairing screen
// holds, so the start of any window with text and an input is measured beside it.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool text_field = argc > 1 && std::strcmp(argv[1], "--text-field") == 0;
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(text_field
                        ? "import QtQuick\nimport QtQuick.Controls.Basic\n"
                          "Window { width: 540; height: 820; color: \"#05060d\"; title: \"bare\"\n"
                          "  Text { x: 40; y: 100; text: \"Connect Talvenne\"; color: \"white\" }\n"
                          "  TextField { x: 40; y: 200; width: 300; placeholderText: \"123456\" } }"
                        : "import QtQuick\nWindow { width: 540; height: 820; color: \"#05060d\"; title: \"bare\" }",
                    QUrl(QStringLiteral("bare.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (window == nullptr) return 1;
  window->show();
  return app.exec();
}
