#include "AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace AppIcon {

QIcon icon()
{
    // Rendered once per size rather than through the SVG icon engine plugin, which a minimal
    // Qt install may lack; the sizes cover the tray, the title bar and the task switcher.
    QSvgRenderer svg(QStringLiteral(":/tarnwick/tarnwick.svg"));
    QIcon icon;
    if (!svg.isValid())
        return icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p, QRectF(0, 0, side, side));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace AppIcon
