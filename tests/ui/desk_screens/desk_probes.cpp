/*
 * Inspects the live item tree of a window for layout faults, tooltips and accessibility data. The
 * layout check gathers the visible items that show something, gives each a box in its scrolled
 * content or in the window, and then tests the boxes against their bounds and against each other.
 * Boxes are compared only within one coordinate system. Nothing is kept between calls, so results
 * describe the screen at that moment and the layout must have settled first; only the tooltip
 * search waits.
 */
#include "desk_probes.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <set>

namespace talvenne::test::desk {
namespace {

const std::set<std::string> shown_kinds = {"QQuickText", "IconImage", "QQuickRectangle"};

bool is_shown(const QQuickItem* item) {
  // Types extended in QML carry a generated suffix on their class name, so the kinds are matched
  // by prefix.
  const std::string kind = item->metaObject()->className();
  if (item->width() <= 0 || item->height() <= 0) return false;
  if (kind.starts_with("QQuickText")) return !item->property("text").toString().isEmpty();
  if (kind.starts_with("IconImage")) return true;
  // Buttons and dots: rectangles with a name; hairlines, cards and backgrounds hold others.
  const std::string name = item->objectName().toStdString();
  // A new kind of button is checked as a box only once its object name is added here; its text and
  // icon are covered anyway.
  return kind.starts_with("QQuickRectangle") &&
         (name == "TakeButton" || name == "NewCallButton" || name == "CallBackButton" || name == "DeskStatusDot" ||
          name == "button");
}

// The nearest scrolled content (a Flickable's content item) holding the item, if any.
const QQuickItem* scrolled_content(const QQuickItem* item) {
  // A Flickable's content item is its direct child, so the walk stops at the item just below the
  // nearest Flickable.
  for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    const QQuickItem* above = up->parentItem();
    if (above != nullptr && above->inherits("QQuickFlickable")) return up;
  }
  return nullptr;
}

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  // Leaving here skips the whole subtree, which is right because children inherit both
  // invisibility and zero opacity.
  if (!item->isVisible() || item->opacity() == 0) return;
  if (is_shown(item)) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

// Counts an item as related to itself and to its ancestors and descendants, so a label lying on
// its own button is no overlap.
bool related(const QQuickItem* a, const QQuickItem* b) {
  for (const QQuickItem* up = a; up != nullptr; up = up->parentItem())
    if (up == b) return true;
  for (const QQuickItem* up = b; up != nullptr; up = up->parentItem())
    if (up == a) return true;
  return false;
}

std::string describe(const QQuickItem* item) {
  const QString text = item->property("text").toString();
  return item->objectName().toStdString() + (text.isEmpty() ? "" : " \"" + text.left(24).toStdString() + "\"");
}

}  // namespace

std::vector<std::string> cut_off_or_overlapping(QQuickItem* root, const QRectF& window_box) {
  std::vector<QQuickItem*> shown;
  collect(root, shown);
  std::vector<std::string> faults;
  std::vector<QRectF> boxes;
  for (QQuickItem* item : shown) {
    const QQuickItem* content = scrolled_content(item);
    // What scrolls is placed in its content; the rest in the window.
    const QRectF box = content != nullptr ? item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()))
                                          : UiHarness::rect_of(item);
    // Rows scrolled out of view still lie inside the content, so they do not count as cut off.
    const QRectF bounds = content != nullptr ? QRectF(0, 0, content->width(), content->height()) : window_box;
    // Added for every item, faulty or not, because the pair loop relies on boxes[i] belonging to
    // shown[i].
    boxes.push_back(box);
    if (!bounds.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box)) faults.push_back(describe(item) + " is cut off");
    // A text that ends in an ellipsis is shortened on purpose (its whole text is in a tooltip).
    if (item->inherits("QQuickText") && item->property("wrapMode").toInt() == 0 &&
        item->property("elide").toInt() == Qt::ElideNone && item->implicitWidth() > item->width() + 0.5) {
      faults.push_back(describe(item) + " is narrower than its text");
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      // Items with different scrolled contents have boxes measured from different origins, so
      // comparing them would report overlaps that do not exist.
      if (related(shown[i], shown[j]) || scrolled_content(shown[i]) != scrolled_content(shown[j])) continue;
      const QRectF overlap = boxes[i].intersected(boxes[j]);
      // Boxes that merely touch, such as y 0 to 26 and 26 to 50, have no common height and pass.
      if (overlap.width() > 0.01 && overlap.height() > 0.01) {
        faults.push_back(describe(shown[i]) + " overlaps " + describe(shown[j]));
      }
    }
  }
  return faults;
}

bool tooltip_shows(UiHarness& ui, const QString& text) {
  const auto shown = [&] {
    // The search starts at the window's root because popups live in an overlay there, outside the
    // item they belong to.
    std::vector<QQuickItem*> todo{ui.quick_window().contentItem()};
    while (!todo.empty()) {
      QQuickItem* item = todo.back();
      todo.pop_back();
      if (!item->isVisible()) continue;
      for (QQuickItem* child : item->childItems()) todo.push_back(child);
      // The shortened text on the screen holds the same full string in its text property;
      // requiring no elision keeps it from being taken for the tooltip.
      if (item->inherits("QQuickText") && item->property("elide").toInt() == Qt::ElideNone &&
          item->property("text").toString() == text)
        return true;
    }
    return false;
  };
  // Events are processed while waiting, so the tooltip's delay can run out. It returns as soon as
  // the text is found, or false after 10 seconds.
  return QTest::qWaitFor(shown, 10000);
}

Exposed exposed(QQuickItem* item) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
  // An item without an accessible interface gives role -1 and an empty name.
  if (face == nullptr) return {};
  return {int(face->role()), face->text(QAccessible::Name)};
}

}  // namespace talvenne::test::desk
