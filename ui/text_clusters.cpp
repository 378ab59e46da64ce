/*
 * Counts grapheme clusters by stepping from boundary to boundary; the finder returns -1 past the
 * end, which stops the loop.
 */
#include "ui/text_clusters.h"

#include <QTextBoundaryFinder>

namespace talvenne::ui {

int TextClusters::count(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int clusters = 0;
  while (finder.toNextBoundary() > 0) ++clusters;
  return clusters;
}

}  // namespace talvenne::ui
