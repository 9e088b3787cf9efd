/*
 * Posts one lowest-priority marker event to a stack object and runs the event loop until that
 * object has handled it. The marker's event type is registered once per process and shared by
 * every call.
 */
#include "EventQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

namespace EventQueue {

namespace {

// Notes that the marker posted to it has been handled.
class QueueMarker : public QObject {
public:
    static QEvent::Type type()
    {
        // registerEventType runs only on the first call; later calls return the same number, so
        // event() recognises exactly what settle posted.
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    bool handled = false;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != type())
            return QObject::event(event);
        handled = true;
        return true;
    }
};

} // namespace

bool settle(int timeoutMs)
{
    QueueMarker marker;
    QCoreApplication::postEvent(&marker, new QEvent(QueueMarker::type()), Qt::LowEventPriority);
    if (QTest::qWaitFor([&] { return marker.handled; }, timeoutMs))
        return true;
    QTest::qFail("the event loop did not settle in time", __FILE__, __LINE__);
    return false;
}

} // namespace EventQueue
