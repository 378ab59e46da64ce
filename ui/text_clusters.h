// What the markup cannot count itself: the user-perceived characters (extended grapheme clusters)
// of a text, as the Unicode segmentation rules draw them. The dial pad forwards a typed key only
// when its text is one such character.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace talvenne::ui {

class TextClusters : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // 0 for the empty text.
  Q_INVOKABLE static int count(const QString& text);
};

}  // namespace talvenne::ui
