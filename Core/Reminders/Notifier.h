#pragma once

#include "Models/ReminderEvent.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

// Shows reminders as desktop notifications through the freedesktop notification service on the
// session bus. Everything is asynchronous: nothing here waits for the bus, so it is safe on the
// main thread. Without a bus or a service answering nothing is shown and nothing fails; a refused
// notification is dropped silently.
namespace Notifier {

// The notification title of each reminder kind.
QString title(ReminderKind kind);

// Posts on the session bus.
void post(const ReminderEvent& reminder);

// Posts on the given bus. `done`, when given, is called once on the calling thread with whether the
// service accepted the notification; it exists for callers that must know when posting is over.
void post(const ReminderEvent& reminder, const QDBusConnection& bus, std::function<void(bool shown)> done = {});

} // namespace Notifier
