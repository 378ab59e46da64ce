// What the window brings with it: the four embedded Inter faces and the logo.
#pragma once

#include <QIcon>
#include <QString>

#include "base/error.h"
#include "base/result.h"

namespace talvenne::ui {

// The resource paths of the faces, in the order they are registered: Regular, Medium, SemiBold, Bold.
extern const char* const inter_face_paths[4];
// The logo SVG (512 x 512) in the resources.
extern const char* const logo_path;

// Registers the four faces with the font database once per process; the family is "Inter".
// A face the database refuses is an error.
Result<void> register_inter_faces();

// The logo rendered at the usual icon sizes.
QIcon logo_icon();

}  // namespace talvenne::ui
