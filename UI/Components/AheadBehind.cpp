/*
 * Shows a branch's ahead and behind counts in a row that the screens fill, and presents the whole
 * widget to assistive technology as one static text named by the counts, with no children. The
 * interface factory is installed once, when the first widget is built.
 */
#include "AheadBehind.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>

namespace {

// The counts as one text: the pieces drawn inside are not read one by one.
class AheadBehindAccessible : public QAccessibleWidget {
public:
    explicit AheadBehindAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    // Reporting no children hides the arrows and numbers placed in row(), so a reader announces
    // only the accessible name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* aheadBehindAccessible(const QString& className, QObject* object)
{
    // Any other class gets nullptr here, which leaves it to the other factories.
    if (className == QLatin1String("AheadBehind") && object && object->isWidgetType())
        return new AheadBehindAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

AheadBehind::AheadBehind(qint64 ahead, qint64 behind, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    // A function-local static runs the lambda once, however many of these widgets are built.
    static const bool installed = [] {
        QAccessible::installFactory(aheadBehindAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(spacing);
    // The name is set from the counts given here.
    setAccessibleName(spoken(ahead, behind));
}

QString AheadBehind::spoken(qint64 ahead, qint64 behind)
{
    QStringList parts;
    // spoken(0, 2) gives "2 behind"; spoken(0, 0) gives an empty string.
    if (ahead >= 1)
        parts << tr("%1 ahead").arg(ahead);
    if (behind >= 1)
        parts << tr("%1 behind").arg(behind);
    return parts.join(QStringLiteral(", "));
}
