#include "LiveReload.h"

#include "AppEnvironment.h"

#include <QTimer>

LiveReload::LiveReload(QObject* screen, Reload reload)
    : QObject(screen)
    , m_reload(std::move(reload))
{
    setObjectName(QStringLiteral("liveReload"));
}

LiveReload* LiveReload::attach(QObject* screen, AppEnvironment& env, Sources sources, Reload reload)
{
    auto* live = new LiveReload(screen, std::move(reload));
    if (sources & Source::scans)
        connect(&env, &AppEnvironment::scanFinished, live, &LiveReload::request);
    if (sources & Source::syncs)
        connect(&env, &AppEnvironment::syncFinished, live, &LiveReload::request);
    if (sources & Source::proposals) {
        connect(&env, &AppEnvironment::pendingProposalCountChanged, live, &LiveReload::request);
        connect(&env, &AppEnvironment::agentProposalsChanged, live, &LiveReload::request);
    }
    return live;
}

LiveReload* LiveReload::of(const QObject* screen)
{
    return screen ? screen->findChild<LiveReload*>(QStringLiteral("liveReload"), Qt::FindDirectChildrenOnly) : nullptr;
}

void LiveReload::request()
{
    if (m_pending)
        return;
    m_pending = true;
    // Deferred: the finish signal and the callback of the same run come one after the other, and
    // the screen may be the very sender's receiver still inside its handler.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        ++m_count;
        if (m_reload)
            m_reload();
    });
}
