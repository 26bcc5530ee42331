#pragma once
#include <QIcon>

namespace tonecap {

// The window icon, drawn like the installed tonecap.svg (the Qt build may
// lack SVG support).
QIcon appIcon();

}  // namespace tonecap
