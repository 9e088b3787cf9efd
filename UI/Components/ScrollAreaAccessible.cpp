#include "ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace ScrollAreaAccessible {
namespace {

class Accessible : public QAccessibleWidget {
public:
    explicit Accessible(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Client)
    {
    }

    int childCount() const override { return int(children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList kids = children();
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(children().indexOf(static_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!area()->isVisible())
            return nullptr;
        const QPoint local = area()->mapFromGlobal(QPoint(x, y));
        for (QWidget* kid : children())
            if (kid->isVisible() && kid->geometry().contains(local))
                return QAccessible::queryAccessibleInterface(kid);
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    // Asked afresh on every call: which bars are shown changes with the content.
    QWidgetList children() const
    {
        QWidgetList kids;
        QAbstractScrollArea* a = area();
        if (QWidget* viewport = a->viewport())
            kids.append(viewport);
        // A bar lives in a container of its own, and that container is the area's child.
        for (QScrollBar* bar : {a->horizontalScrollBar(), a->verticalScrollBar()})
            if (bar && bar->isVisible() && bar->parentWidget())
                kids.append(bar->parentWidget());
        if (QWidget* corner = a->cornerWidget(); corner && corner->isVisible())
            kids.append(corner);
        return kids;
    }
};

QAccessibleInterface* scrollAreaAccessibleFor(const QString& className, QObject* object)
{
    // Only the plain areas: views, text editors and the like have interfaces of their own, found
    // first under their own class names.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new Accessible(area) : nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaAccessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ScrollAreaAccessible
