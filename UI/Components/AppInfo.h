#pragma once

#include <QString>
#include <QUrl>

// The running version and the product page.
namespace AppInfo {

// The application's version as the build set it; "dev" when it is empty.
QString version();
QUrl productURL();

} // namespace AppInfo
