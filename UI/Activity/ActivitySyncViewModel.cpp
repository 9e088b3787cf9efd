#include "ActivitySyncViewModel.h"

#include "Env/SyncOutcome.h"
#include "Environment/AppEnvironment.h"
#include "UI/Components/AccountConnection.h"

#include <QPointer>

#include <algorithm>

void ActivitySyncViewModel::orderByRealWork(std::vector<ActivityRow>& rows)
{
    // The ranking's keys with real work in place of the last activity: a file's time on disk
    // does not lift a repository above one committed to since. Ties keep the ranking's order.
    std::stable_sort(rows.begin(), rows.end(), [](const ActivityRow& a, const ActivityRow& b) {
        if (a.workedToday != b.workedToday)
            return a.workedToday;
        if (a.lastWorkAt.has_value() != b.lastWorkAt.has_value())
            return a.lastWorkAt.has_value();
        return a.lastWorkAt && *a.lastWorkAt > *b.lastWorkAt;
    });
}

ActivitySyncViewModel::ActivitySyncViewModel(QObject* parent)
    : QObject(parent)
{
}

std::vector<ActivityRow> ActivitySyncViewModel::workedToday() const
{
    std::vector<ActivityRow> out;
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(out),
                 [](const ActivityRow& r) { return r.workedToday; });
    return out;
}

std::vector<ActivityRow> ActivitySyncViewModel::rest() const
{
    std::vector<ActivityRow> out;
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(out),
                 [](const ActivityRow& r) { return !r.workedToday; });
    return out;
}

qint64 ActivitySyncViewModel::localOnlyCount() const
{
    return std::count_if(m_rows.begin(), m_rows.end(), [](const ActivityRow& r) { return !r.hasRemote; });
}

void ActivitySyncViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    const quint64 generation = ++m_loadGeneration;
    QPointer<ActivitySyncViewModel> self(this);
    env.activityRanking([self, generation, env = &env, done = std::move(done)](std::vector<ActivityRow> rows) {
        if (!self)
            return;
        // A sync without a connected account asked GitHub nothing: its stored verdicts ("Local
        // Only" for every clone) are not shown as if it had.
        if (!anyAccountConnected(env->config().accounts))
            for (ActivityRow& row : rows)
                row.syncStatus.reset();
        orderByRealWork(rows);
        // An older load answering after a newer one started would put stale rows back.
        if (generation == self->m_loadGeneration) {
            // The flag first: a view redrawn on the new rows sees the load as done.
            self->m_rows = std::move(rows);
            self->setDidLoad(true);
            Q_EMIT self->rowsChanged();
        }
        if (done)
            done();
    });
}

void ActivitySyncViewModel::connectGitHub(AppEnvironment& env, std::function<void()> done)
{
    setIsBusy(true);
    QPointer<ActivitySyncViewModel> self(this);
    env.connectGitHubViaGh([self, env = &env, done = std::move(done)](std::optional<GitHubAccount> account,
                                                                      const QString& problem) mutable {
        if (!self)
            return;
        self->setStatusMessage(connectMessage(account, problem));
        self->load(*env, [self, done = std::move(done)] {
            self->setIsBusy(false);
            if (done)
                done();
        });
    });
}

void ActivitySyncViewModel::sync(AppEnvironment& env, std::function<void()> done)
{
    setIsBusy(true);
    QPointer<ActivitySyncViewModel> self(this);
    env.syncNow(true, [self, env = &env, done = std::move(done)](const RemoteSyncSummary& summary) mutable {
        if (!self)
            return;
        // With nothing to sync the run only scanned: say so rather than "Synced.".
        const std::vector<GitHubAccount>& accounts = env->config().accounts;
        const bool anyToSync =
            std::any_of(accounts.begin(), accounts.end(), [](const GitHubAccount& a) { return a.syncEnabled; });
        const std::optional<QString> problem = anyToSync ? std::nullopt : SyncOutcome::problem(summary, accounts);
        self->setStatusMessage(problem ? *problem : syncMessage(summary));
        self->load(*env, [self, done = std::move(done)] {
            self->setIsBusy(false);
            if (done)
                done();
        });
    });
}

QString ActivitySyncViewModel::connectMessage(const std::optional<GitHubAccount>& account, const QString& problem)
{
    if (account && account->status == GitHubAccountStatus::connected)
        return tr("Connected as ") + account->username + tr(" — synced.");
    // "check `gh auth status`" sends a user without gh to a command that is not there: what the
    // import found (gh missing, no login, a login GitHub refused) is said instead when it is known.
    if (!problem.isEmpty())
        return tr("gh connect failed — %1").arg(problem);
    return tr("gh connect failed — check `gh auth status`.");
}

QString ActivitySyncViewModel::syncMessage(const RemoteSyncSummary& summary)
{
    if (summary.skipped)
        return tr("Sync skipped: %1.").arg(summary.skippedReason.value_or(tr("no reason given")));
    if (!summary.errors.isEmpty())
        return tr("Sync failed: %1").arg(summary.errors.join(QStringLiteral("; ")));
    if (!summary.warnings.isEmpty())
        return tr("Synced, with warnings: %1").arg(summary.warnings.join(QStringLiteral("; ")));
    return tr("Synced.");
}

std::optional<GitHubAccount> ActivitySyncViewModel::connectedAccount(const std::vector<GitHubAccount>& accounts)
{
    for (const GitHubAccount& a : accounts)
        if (a.status == GitHubAccountStatus::connected)
            return a;
    if (!accounts.empty())
        return accounts.front();
    return std::nullopt;
}

void ActivitySyncViewModel::setDidLoad(bool didLoad)
{
    if (m_didLoad == didLoad)
        return;
    m_didLoad = didLoad;
    Q_EMIT didLoadChanged(didLoad);
}

void ActivitySyncViewModel::setIsBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged(busy);
}

void ActivitySyncViewModel::setStatusMessage(const QString& message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}
