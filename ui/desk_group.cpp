/*
 * Creates both row models as children of the group, which deletes them.
 */
#include "ui/desk_group.h"

namespace talvenne::ui {

DeskGroup::DeskGroup(QObject* parent)
    : QObject(parent), departments_(new DepartmentModel(this)), recent_calls_(new RecentCallModel(this)) {}

}  // namespace talvenne::ui
