#include "OnboardingModel.h"

#include <QPointer>

#include <algorithm>

OnboardingModel::OnboardingModel(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    m_progressTimer.setInterval(150);
    connect(&m_progressTimer, &QTimer::timeout, this, &OnboardingModel::progressed);
}

void OnboardingModel::reload()
{
    m_folders = m_env.config().scanFolders;
    m_prefs = m_env.config().reminders;
    Q_EMIT changed();
}

void OnboardingModel::next()
{
    if (m_step >= lastStep || nextDisabled())
        return;
    ++m_step;
    Q_EMIT changed();
}

void OnboardingModel::back()
{
    if (m_step <= 0)
        return;
    --m_step;
    Q_EMIT changed();
}

void OnboardingModel::addFolders(const QStringList& chosen)
{
    for (const QString& path : chosen)
        if (!m_folders.contains(path))
            m_folders.append(path);
    Q_EMIT changed();
}

void OnboardingModel::removeFolder(const QString& path)
{
    m_folders.removeAll(path);
    Q_EMIT changed();
}

void OnboardingModel::setSelected(const QString& repoID, bool on)
{
    if (on)
        m_selected.insert(repoID);
    else
        m_selected.remove(repoID);
    Q_EMIT changed();
}

qint64 OnboardingModel::progressFolders() const
{
    return m_discovery ? m_discovery->folders.load() : 0;
}

qint64 OnboardingModel::progressRepositories() const
{
    return m_discovery ? m_discovery->repositories.load() : 0;
}

void OnboardingModel::runDiscover()
{
    if (m_isScanning)
        return;
    m_isScanning = true;
    // The scans see the folders from now on; nothing is saved before finish().
    AppConfig config = m_env.config();
    config.scanFolders = m_folders;
    m_env.setConfig(config);
    m_discovery = std::make_shared<RepoDiscovery::Progress>();
    m_progressTimer.start();
    Q_EMIT changed();
    QPointer<OnboardingModel> self(this);
    m_env.discoverRepositories(m_folders, int(config.agent.maxScanDepth), m_discovery,
                               [self](std::optional<QList<DiscoveredRepo>> found) {
                                   if (!self)
                                       return;
                                   self->m_progressTimer.stop();
                                   if (found) {
                                       self->m_discovered = *found;
                                       self->m_selected.clear();
                                       for (const DiscoveredRepo& repo : std::as_const(*found))
                                           self->m_selected.insert(repo.repoID);
                                   }
                                   self->m_isScanning = false;
                                   Q_EMIT self->changed();
                               });
}

void OnboardingModel::cancelDiscover()
{
    if (m_discovery)
        m_discovery->cancelled = true;
}

void OnboardingModel::setPref(bool ReminderPrefs::*flag, bool on)
{
    m_prefs.*flag = on;
    Q_EMIT changed();
}

void OnboardingModel::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_finishError.clear();
    Q_EMIT changed();

    AppConfig config = m_env.config();
    config.scanFolders = m_folders;
    config.reminders = m_prefs;
    // The agent's roots default to the scan folders. The server started before the setup, when
    // there were none: without them now it would refuse every repository the user just chose
    // until the next start.
    if (config.agent.allowedRoots.isEmpty())
        config.agent.allowedRoots = m_folders;
    // The list is the user's answer for every repository on it, and the summary promised exactly
    // the ticked ones. An unticked one is configured with tracking off: Settings lists it, where
    // it can be turned on at any time, while no scan reads it and enrolment, which skips
    // configured ids, never brings it in. One already configured keeps its entry and is paused or
    // resumed. Every listed one leaves the ignored ids: the user has answered for it here.
    QList<DiscoveredRepo> listed;
    QSet<QString> paused;
    for (const DiscoveredRepo& repo : std::as_const(m_discovered)) {
        const bool wanted = m_selected.contains(repo.repoID);
        config.ignoredRepoIDs.removeAll(repo.repoID);
        const auto configured = std::find_if(config.repositories.begin(), config.repositories.end(),
                                             [&](const RepoConfig& c) { return c.id == repo.repoID; });
        if (configured != config.repositories.end()) {
            configured->trackingEnabled = wanted;
            continue;
        }
        listed.append(repo);
        if (!wanted)
            paused.insert(repo.repoID);
    }
    m_env.setConfig(config);

    AppEnvironment* env = &m_env;
    QPointer<OnboardingModel> self(this);
    env->addDiscovered(
        listed,
        [env, self](const QStringList&) {
            // Saved before the wizard goes: a configuration that did not reach the file keeps the
            // wizard on screen with a message, rather than a first start that comes back next time.
            AppConfig done = env->config();
            done.didOnboard = true;
            env->saveConfiguration(
                [env, self](bool saved) {
                    if (!saved) {
                        if (self) {
                            self->m_finishing = false;
                            self->m_finishError = tr("Tarnwick could not save its settings to config.json. "
                                                     "Check that its data folder can be written, then try again.");
                            Q_EMIT self->changed();
                        }
                        return;
                    }
                    AppConfig live = env->config();
                    live.didOnboard = true;
                    env->setConfig(std::move(live)); // the wizard leaves the window here
                    env->scanNow();
                },
                done);
        },
        paused);
}
