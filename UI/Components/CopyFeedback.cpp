#include "CopyFeedback.h"

#include "DesktopServices.h"

#include <QTimer>

CopyFeedback::CopyFeedback(QObject* parent)
    : QObject(parent)
{
}

// Sets the copied text and signals at once, then clears it and signals again after the interval.
void CopyFeedback::copy(const QString& text)
{
    DesktopServices::current().copyText(text);
    m_copied = text;
    Q_EMIT changed();
    QTimer::singleShot(interval, this, [this] {
        m_copied.reset();
        Q_EMIT changed();
    });
}
