#pragma once

#include <QIcon>

// The application's icon for the window and the tray: the same picture the desktop shows in its
// menus, compiled in from data/tarnwick.svg.
namespace AppIcon {

QIcon icon();

} // namespace AppIcon
