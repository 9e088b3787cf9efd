/*
 * Gives the running version, "dev" when none was set, and the address of the product page.
 */
#include "AppInfo.h"

#include <QCoreApplication>

namespace AppInfo {

QString version()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("dev") : v;
}

QUrl productURL()
{
    static const QUrl url(QStringLiteral("https://orvelsoft.net/tarnwick"));
    return url;
}

} // namespace AppInfo
