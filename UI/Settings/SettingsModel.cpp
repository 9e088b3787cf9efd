/*
 * Holds the view state and the multi-step actions of one settings screen on top of ConfigEditor.
 * Single fields change through commit, which reports whether the value changed and takes an
 * optional follow-up callback. List edits and the agent switch write the configuration themselves
 * and then call persist with an undo callback. Every change of a busy flag, message, filter or key
 * draft emits stateChanged, and a 150 ms timer emits discoveryProgressed while a discovery runs.
 * Asynchronous work holds a QPointer to the model, so results that arrive after the screen has
 * closed only touch the environment.
 */
#include "SettingsModel.h"

#include "StartAtLogin.h"
#include "Util/Log.h"
#include "Util/Plural.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

SettingsModel::SettingsModel(AppEnvironment& env, SettingsSection section, QObject* parent)
    : ConfigEditor(env, parent)
    , m_section(section)
{
    // The timer ticks only between discover() starting it and the discovery callback stopping it;
    // each tick lets views re-read the progress counters.
    m_progressTimer.setInterval(150);
    connect(&m_progressTimer, &QTimer::timeout, this, &SettingsModel::discoveryProgressed);
}

// Shared setter for the boolean view flags: stateChanged fires only on a real change, so setting a
// flag to the value it already has repaints nothing.
void SettingsModel::setBusy(bool& flag, bool on)
{
    if (flag == on)
        return;
    flag = on;
    Q_EMIT stateChanged();
}

// --- General ---------------------------------------------------------------------------------

void SettingsModel::setScanInterval(qint64 minutes)
{
    AppEnvironment* env = &this->env();
    // The next timed scan comes one whole new interval after the change (or after an undo).
    commit<qint64>([](AppConfig& c) { return &c.scanIntervalMinutes; }, minutes,
                   [env] { env->startPeriodicScanning(); });
}

bool SettingsModel::startAtLogin()
{
    // Reads the desktop's autostart entry, not the stored flag, so the switch shows what is really
    // registered.
    return StartAtLogin::isEnabled();
}

void SettingsModel::setStartAtLogin(bool on)
{
    // The entry first: the flag is stored only for an entry the desktop really has.
    if (const std::optional<QString> error = StartAtLogin::apply(on, QCoreApplication::applicationFilePath())) {
        // On failure nothing is committed. The error goes to the save error, and the signal makes
        // the switch re-read the entry, which still has its old state.
        qCCritical(Log::app).noquote() << "start-at-login" << (on ? "register" : "unregister") << "failed:" << *error;
        setSaveError(on ? tr("Start at login could not be turned on: %1").arg(*error)
                        : tr("Start at login could not be turned off: %1").arg(*error));
        Q_EMIT stateChanged();
        return;
    }
    AppEnvironment* env = &this->env();
    const bool changed = commit<bool>([](AppConfig& c) { return &c.startAtLogin; }, on, [env] {
        // After an undo the entry follows the flag back.
        StartAtLogin::apply(env->config().startAtLogin, QCoreApplication::applicationFilePath());
    });
    // Example: the flag is stored as true but the entry was missing. Turning the switch on
    // registers the entry, commit sees no change and returns false, and persist still saves.
    if (!changed)
        persist(); // the entry changed under a flag that already said so
    // Emitted in both cases so the switch re-reads startAtLogin().
    Q_EMIT stateChanged();
}

// --- Scan folders ----------------------------------------------------------------------------

qint64 SettingsModel::discoveryFolders() const
{
    // The counters are atomics filled in by the running discovery; before any discovery has
    // started both read 0.
    return m_discovery ? m_discovery->folders.load() : 0;
}

qint64 SettingsModel::discoveryRepositories() const
{
    return m_discovery ? m_discovery->repositories.load() : 0;
}

void SettingsModel::addFolders(const QStringList& chosen)
{
    if (chosen.isEmpty())
        return; // cancelled: nothing changes, nothing is saved
    // Works on a copy: paths already listed, or repeated within `chosen`, are appended once in
    // order. For example, [a] plus chosen [b, a, b] gives [a, b].
    AppConfig config = env().config();
    const QStringList before = config.scanFolders;
    for (const QString& path : chosen)
        if (!config.scanFolders.contains(path))
            config.scanFolders.append(path);
    env().setConfig(config);
    AppEnvironment* env = &this->env();
    const QStringList after = config.scanFolders;
    // The undo puts `before` back only while the list still equals `after`, so a later edit of the
    // folders is never overwritten by it.
    persist([env, before, after] {
        AppConfig now = env->config();
        if (now.scanFolders == after) {
            now.scanFolders = before;
            env->setConfig(std::move(now));
        }
    });
}

void SettingsModel::removeFolder(qsizetype index)
{
    const QStringList folders = env().config().scanFolders;
    // A negative or past-the-end index leaves the list and the saved configuration untouched.
    if (index < 0 || index >= folders.size())
        return;
    QStringList after = folders;
    after.removeAt(index);
    commit<QStringList>([](AppConfig& c) { return &c.scanFolders; }, after);
}

void SettingsModel::discover()
{
    // A second request while one discovery runs is ignored.
    if (m_isDiscovering)
        return;
    m_discoverMessage.reset();
    // A fresh Progress starts the counters at zero and drops the previous discovery's counters and
    // cancel flag.
    m_discovery = std::make_shared<RepoDiscovery::Progress>();
    m_progressTimer.start();
    setBusy(m_isDiscovering, true);
    const AppConfig& config = env().config();
    // The callbacks may run after the screen is gone; then `self` is null, and the found
    // repositories are still filtered and added through the environment.
    QPointer<SettingsModel> self(this);
    AppEnvironment* env = &this->env();
    env->discoverRepositories(
        config.scanFolders, int(config.agent.maxScanDepth), m_discovery,
        [self, env](std::optional<QList<DiscoveredRepo>> found) {
            // No list means the discovery was cancelled: nothing is added.
            if (!found) {
                if (self) {
                    self->m_progressTimer.stop();
                    self->m_discoverMessage = tr("Discovery cancelled");
                    self->setBusy(self->m_isDiscovering, false);
                }
                return;
            }
            // Drops repositories whose id is already configured. Example: 5 found, 2 already
            // configured, so 3 are offered to addDiscovered, and the message reads with total 5
            // and whatever count addDiscovered reports as added.
            QSet<QString> configured;
            for (const RepoConfig& repo : env->config().repositories)
                configured.insert(repo.id);
            QList<DiscoveredRepo> fresh;
            for (const DiscoveredRepo& repo : std::as_const(*found))
                if (!configured.contains(repo.repoID))
                    fresh.append(repo);
            const qsizetype total = found->size();
            env->addDiscovered(fresh, [self, total](const QStringList& added) {
                if (!self)
                    return;
                self->m_progressTimer.stop();
                self->m_discoverMessage =
                    tr("Found %1 · added %2 new")
                        .arg(Plural::count(total, tr("repo"), tr("repos")), QString::number(added.size()));
                self->setBusy(self->m_isDiscovering, false);
            });
        });
}

void SettingsModel::cancelDiscovery()
{
    // Only the flag is raised here; the busy state ends when the discovery's callback arrives.
    if (m_discovery)
        m_discovery->cancelled = true;
}

void SettingsModel::rescan()
{
    // As with discovery, a re-scan already running swallows further requests.
    if (m_isRescanning)
        return;
    setBusy(m_isRescanning, true);
    QPointer<SettingsModel> self(this);
    env().scanNow([self] {
        if (self)
            self->setBusy(self->m_isRescanning, false);
    });
}

void SettingsModel::dismissNewRepos()
{
    env().setNewlyDetectedRepoIDs({});
}

// --- Repositories ----------------------------------------------------------------------------

void SettingsModel::setRepoSearch(const QString& text)
{
    // Re-entering the same text does not repaint the list.
    if (m_repoSearch == text)
        return;
    m_repoSearch = text;
    Q_EMIT stateChanged();
}

void SettingsModel::setShowTrackedOnly(bool on)
{
    setBusy(m_showTrackedOnly, on);
}

std::vector<std::size_t> SettingsModel::visiblePositions() const
{
    return visiblePositions(env().config().repositories, m_repoSearch, m_showTrackedOnly);
}

std::vector<std::size_t> SettingsModel::visiblePositions(const std::vector<RepoConfig>& repos, const QString& search,
                                                         bool trackedOnly)
{
    // Blanks are spaces and tabs; a line break is part of the query.
    qsizetype from = 0;
    qsizetype to = search.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(search[from]))
        ++from;
    while (to > from && blank(search[to - 1]))
        --to;
    const QString query = search.mid(from, to - from);
    std::vector<std::size_t> positions;
    // Positions are indices into `repos`, pushed in ascending order.
    for (std::size_t i = 0; i < repos.size(); ++i) {
        const RepoConfig& repo = repos[i];
        if (trackedOnly && !repo.trackingEnabled)
            continue;
        // An empty query after trimming, such as "   ", lets through every repository the tracked
        // filter keeps.
        if (!query.isEmpty()) {
            // A missing display name or category becomes an empty string, which never contains a
            // non-empty query; a hit is a case-insensitive substring in any of the four.
            const QString fields[] = {repo.name, repo.displayName.value_or(QString()), repo.category.value_or(QString()),
                                      repo.localPath};
            bool hit = false;
            for (const QString& field : fields)
                hit = hit || field.contains(query, Qt::CaseInsensitive);
            if (!hit)
                continue;
        }
        positions.push_back(i);
    }
    return positions;
}

// --- AI key ----------------------------------------------------------------------------------

void SettingsModel::setApiKeyDraft(const QString& draft)
{
    if (m_apiKeyDraft == draft)
        return;
    m_apiKeyDraft = draft;
    Q_EMIT stateChanged();
}

void SettingsModel::saveAPIKey()
{
    const QString draft = m_apiKeyDraft;
    // An empty draft is not saved and changes no state.
    if (draft.isEmpty())
        return;
    // A single control character rejects the whole key. The draft is kept so it can be corrected,
    // and the saved mark is cleared.
    for (const QChar c : draft) {
        if (c.category() == QChar::Other_Control) {
            m_apiKeySaved = false;
            m_apiKeyError = tr("The key was not saved: it holds a control character (a line break or a tab, "
                               "perhaps from copying). Paste the key alone.");
            Q_EMIT stateChanged();
            return;
        }
    }
    QPointer<SettingsModel> self(this);
    // The key is stored under the configuration's current keychain reference. On success the draft
    // is cleared, which empties the field; on failure the draft stays.
    env().storeSecret(draft, env().config().ai.keychainRef, [self](bool stored) {
        if (!self)
            return;
        self->m_apiKeySaved = stored;
        self->m_apiKeyError = stored ? QString() : tr("The key could not be stored in the Secret Service.");
        if (stored)
            self->m_apiKeyDraft.clear();
        Q_EMIT self->stateChanged();
    });
}

// --- Agent -----------------------------------------------------------------------------------

void SettingsModel::setAgentEnabled(bool on)
{
    AppConfig config = env().config();
    const bool previous = config.agent.enabled;
    config.agent.enabled = on;
    // The flag is set before the server switches, so the switch shows the new state at once.
    env().setConfig(std::move(config));
    AppEnvironment* env = &this->env();
    QPointer<SettingsModel> self(this);
    auto serverFollows = [env](bool running, AppEnvironment::Done done) {
        if (running)
            env->startAgentServer(std::move(done));
        else
            env->stopAgentServer(std::move(done));
    };
    // The server first, the save after it; a save that fails switches both back.
    serverFollows(on, [self, env, on, previous, serverFollows] {
        // The undo reverts only while the flag still holds `on`, so a later toggle wins. It then
        // moves the server back to `previous` without waiting for it.
        auto undo = [env, on, previous, serverFollows] {
            AppConfig now = env->config();
            if (now.agent.enabled != on)
                return;
            now.agent.enabled = previous;
            env->setConfig(std::move(now));
            serverFollows(previous, {});
        };
        // While the screen lives, persist carries the undo. Otherwise the save still happens
        // directly, and the same undo runs if it fails.
        if (self)
            self->persist(undo);
        else
            env->saveConfiguration([undo](bool saved) {
                if (!saved)
                    undo();
            });
    });
}

void SettingsModel::addRoot(const QString& path)
{
    const QStringList roots = env().config().agent.allowedRoots;
    // An empty path or one already listed is ignored; a new root is appended at the end.
    if (path.isEmpty() || roots.contains(path))
        return;
    commit<QStringList>([](AppConfig& c) { return &c.agent.allowedRoots; }, roots + QStringList{path});
}

void SettingsModel::removeRoot(qsizetype index)
{
    QStringList roots = env().config().agent.allowedRoots;
    if (index < 0 || index >= roots.size())
        return;
    roots.removeAt(index);
    commit<QStringList>([](AppConfig& c) { return &c.agent.allowedRoots; }, roots);
}

QString SettingsModel::homeFolder()
{
    // cleanPath removes a trailing separator and any "." or ".." parts from the home path.
    return QDir::cleanPath(QDir::homePath());
}
