// The view's rows copied into the entries the window's models hold, field by field through the
// rows' role tables. The entries are plain values, so they are made on the posting side too and
// the UI thread only hands them to its models.
#pragma once

#include <vector>

#include "ui/row_models.h"
#include "view/rows.h"

namespace talvenne::view {

// Texts as UTF-8; counts keep their low 32 bits.
template <template <class> class Row>
std::vector<Row<ui::ModelKinds>> to_entries(const std::vector<Row<ViewKinds>>& rows);

}  // namespace talvenne::view
