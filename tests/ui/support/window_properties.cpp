/*
 * Resolves a property name to the object that holds it by walking Qt's meta-objects, then reads or
 * writes through that object. Reading and writing by name both go through window_property(), which
 * lists the properties anew on each call, so nothing is cached. An unresolved name travels as a
 * null holder, which the reader turns into an invalid value and the writer into false.
 */
#include "window_properties.h"

#include <QThread>

#include "ui/row_models.h"

namespace talvenne::test {
namespace {

// A constant property holding an object that is no list model: one of the window's groups.
QObject* group_held(const QObject& holder, const QMetaProperty& property) {
  if (!property.isConstant() || !(property.metaType().flags() & QMetaType::PointerToQObject)) return nullptr;
  QObject* held = property.read(&holder).value<QObject*>();
  // List models are constant object pointers too; null for them makes the caller list the model as
  // a property instead of descending into it.
  return qobject_cast<QAbstractItemModel*>(held) == nullptr ? held : nullptr;
}

}  // namespace

std::vector<WindowProperty> window_properties(const ui::MainWindow& window) {
  std::vector<WindowProperty> found;
  std::vector<std::pair<std::string_view, QObject*>> groups;
  const QMetaObject* meta = window.metaObject();
  // Starting at the offset leaves out inherited properties such as objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (QObject* group = group_held(window, property))
      groups.emplace_back(property.name(), group);
    else
      found.push_back({const_cast<ui::MainWindow*>(&window), {}, property});
  }
  for (const auto& [name, group] : groups) {
    const QMetaObject* group_meta = group->metaObject();
    for (int i = group_meta->propertyOffset(); i < group_meta->propertyCount(); ++i)
      found.push_back({group, name, group_meta->property(i)});
  }
  return found;
}

WindowProperty window_property(const ui::MainWindow& window, std::string_view name) {
  std::string_view group;
  if (const auto dot = name.find('.'); dot != std::string_view::npos) {
    group = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  WindowProperty match;
  int matches = 0;
  for (const WindowProperty& p : window_properties(window)) {
    if (p.property.name() != name || (!group.empty() && p.group != group)) continue;
    match = p;
    ++matches;
  }
  // A name shared by two groups gives an empty match rather than the first one found, so a test
  // can't silently reach the wrong group.
  return matches == 1 ? match : WindowProperty{};
}

bool set_window_value(ui::MainWindow& window, std::string_view name, const QVariant& value) {
  if (QThread::currentThread() != window.thread()) return false;
  const WindowProperty p = window_property(window, name);
  if (p.holder == nullptr) return false;
  // A model is filled through the pointer its property holds, so this comes before the writability
  // check.
  if (auto* model = qobject_cast<ui::RowModel*>(p.property.read(p.holder).value<QObject*>())) {
    if (value.metaType().id() != QMetaType::QVariantList) return false;
    model->set_rows_from_variant(value.toList());
    return true;
  }
  // The types must be equal because QMetaProperty::write() would otherwise convert, turning 1 into
  // true for a flag.
  if (!p.property.isWritable() || value.metaType() != p.property.metaType()) return false;
  return p.property.write(p.holder, value);
}

QVariant window_value(const ui::MainWindow& window, std::string_view name) {
  const WindowProperty p = window_property(window, name);
  return p.holder != nullptr ? p.property.read(p.holder) : QVariant();
}

}  // namespace talvenne::test
