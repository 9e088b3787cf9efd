#include "Notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace Notifier {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// A server that announces "body-markup" reads the body as markup, so a message naming a branch
// like "a<b" or "R&D" would lose text or be refused. Only these three are special there.
QString escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// Runs `handle` with the finished call on the calling thread's event loop, then frees the watcher.
template <class Handler> void whenFinished(const QDBusPendingCall& call, Handler handle)
{
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* w) mutable {
                         handle(*w);
                         w->deleteLater();
                     });
}

void notify(const ReminderEvent& reminder, const QDBusConnection& bus, bool bodyMarkup, std::function<void(bool)> done)
{
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // A fresh notification each time (replaces id 0), shown at once with the server's default
    // timeout and sound; the protocol has no caller-chosen identifier to carry the reminder's id.
    call << QStringLiteral("Tarnwick") << uint(0) << QString() << title(reminder.kind)
         << (bodyMarkup ? escapeMarkup(reminder.message) : reminder.message) << QStringList() << QVariantMap()
         << qint32(-1);
    whenFinished(bus.asyncCall(call), [done = std::move(done)](const QDBusPendingCallWatcher& w) {
        if (done)
            done(!w.isError());
    });
}

} // namespace

QString title(ReminderKind kind)
{
    switch (kind) {
    case ReminderKind::needsPush:
        return QStringLiteral("Tarnwick \u2014 Push pending");
    case ReminderKind::needsCommit:
        return QStringLiteral("Tarnwick \u2014 Commit pending");
    case ReminderKind::behindRemote:
        return QStringLiteral("Tarnwick \u2014 Behind the remote");
    case ReminderKind::staleDirty:
        return QStringLiteral("Tarnwick \u2014 Stale changes");
    case ReminderKind::needsPull:
        return QStringLiteral("Tarnwick \u2014 Pull pending");
    case ReminderKind::noUpstream:
        return QStringLiteral("Tarnwick \u2014 Branch without upstream");
    case ReminderKind::remoteOnly:
        return QStringLiteral("Tarnwick \u2014 Repositories on GitHub only");
    case ReminderKind::tokenIssue:
        return QStringLiteral("Tarnwick \u2014 Token GitHub invalid");
    case ReminderKind::endDayReview:
        return QStringLiteral("Tarnwick \u2014 End of day");
    }
    return QStringLiteral("Tarnwick");
}

void post(const ReminderEvent& reminder)
{
    post(reminder, QDBusConnection::sessionBus());
}

void post(const ReminderEvent& reminder, const QDBusConnection& bus, std::function<void(bool)> done)
{
    if (!bus.isConnected()) {
        if (done)
            done(false);
        return;
    }
    // The capabilities come first: a service that answers counts as permission to notify (there is
    // no prompt on this desktop), and they say whether the body is read as markup.
    whenFinished(bus.asyncCall(methodCall(QStringLiteral("GetCapabilities"))),
                 [reminder, bus, done = std::move(done)](const QDBusPendingCallWatcher& w) mutable {
                     const QDBusPendingReply<QStringList> caps = w;
                     if (caps.isError()) {
                         if (done)
                             done(false);
                         return;
                     }
                     notify(reminder, bus, caps.value().contains(QStringLiteral("body-markup")), std::move(done));
                 });
}

} // namespace Notifier
