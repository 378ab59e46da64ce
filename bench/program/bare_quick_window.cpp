// The peer of the program's start-up benchmark: a bare Qt Quick window of the main window's size
// and background, on the same kind of application object, and nothing else.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nWindow { width: 540; height: 820; color: \"#05060d\"; title: \"bare\" }",
                    QUrl(QStringLiteral("bare.qml")));
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (window == nullptr) return 1;
  window->show();
  return app.exec();
}
