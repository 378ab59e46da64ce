/*
 * Constructs the dial pad group with its one search results model.
 */
#include "ui/dial_pad_group.h"

namespace talvenne::ui {

// The model gets this group as parent, which ties their lifetimes.
DialPadGroup::DialPadGroup(QObject* parent) : QObject(parent), search_results_(new SearchResultModel(this)) {}

}  // namespace talvenne::ui
