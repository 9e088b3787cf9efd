/*
 * Sorts tracked repositories into five attention groups from their latest snapshots and hands them
 * to the view. load takes the configuration and the time, asks the environment for the latest
 * snapshots of tracked ids, and on the newest reply runs classify, updates the flags and emits
 * groupsChanged. classify is static and works only from its arguments. A repository with a scan
 * error goes only to Cannot Scan; any other repository can land in several of push, commit, behind
 * and stale dirty at once. titledGroups pairs each group with a title and a status in a fixed
 * display order.
 */
#include "NeedsAttentionViewModel.h"

#include "Environment/AppEnvironment.h"
#include "UI/Components/BranchText.h"

#include <QPointer>

NeedsAttentionViewModel::NeedsAttentionViewModel(QObject* parent)
    : QObject(parent)
{
}

bool NeedsAttentionViewModel::isAllClear() const
{
    // Also true before the first load, which is why the view checks didLoad as well.
    return m_groups.needsPush.empty() && m_groups.needsCommit.empty() && m_groups.behind.empty() &&
           m_groups.staleDirty.empty() && m_groups.cannotScan.empty();
}

NeedsAttentionViewModel::Groups NeedsAttentionViewModel::classify(const AppConfig& config,
                                                                  const QHash<QString, RepoSnapshot>& snapshots,
                                                                  const QDateTime& now)
{
    Groups out;
    const qint64 defaultStale = config.reminders.staleDirtyAfterDays;
    for (const RepoConfig& repo : config.repositories) {
        if (!repo.trackingEnabled)
            continue;
        const auto found = snapshots.constFind(repo.id);
        // A tracked repository with no snapshot appears in no group.
        if (found == snapshots.constEnd())
            continue;
        const RepoSnapshot& snapshot = *found;
        // The branch as Today names it: a rebase detaches HEAD, and "—" alone would hide it.
        const QString branch = BranchText::of(snapshot.branch, repo.localPath);
        auto item = [&](const QString& detail) {
            // The display name falls back to the plain name; the reason starts empty.
            return AttentionItem{repo.id, repo.displayName.value_or(repo.name), branch, detail, {}};
        };
        if (snapshot.error) {
            // A scan error places the repository only in Cannot Scan, with the error as its
            // reason, and the continue skips every other check.
            AttentionItem failed = item(snapshot.isFolderMissing() ? tr("folder missing") : tr("scan failed"));
            failed.reason = *snapshot.error;
            out.cannotScan.push_back(std::move(failed));
            continue;
        }
        // A repository 2 ahead with 3 changed files shows up both as "2 ahead" under Needs Push
        // and "3 dirty" under Needs Commit.
        if (snapshot.ahead >= 1)
            out.needsPush.push_back(item(QString::number(snapshot.ahead) + tr(" ahead")));
        const qint64 dirty = snapshot.files.total();
        if (dirty >= 1)
            out.needsCommit.push_back(item(QString::number(dirty) + tr(" dirty")));
        if (snapshot.behind >= 1)
            out.behind.push_back(item(QString::number(snapshot.behind) + tr(" behind")));
        if (dirty >= 1) {
            // A repository's own threshold overrides the reminder default.
            const qint64 threshold = repo.staleDaysThreshold.value_or(defaultStale);
            // With no last commit, the age is counted from when the snapshot was captured.
            const QDateTime reference = snapshot.lastCommitAt.value_or(snapshot.capturedAt);
            // Truncated toward zero: 47 hours are one day, and a reference in the future gives 0 or less.
            const qint64 days = reference.secsTo(now) / 86400;
            // Example: threshold 7 and a reference 7.5 days old gives days 7, so the item reads
            // "dirty 7d". A threshold of 0 lists every dirty repository whose reference is not in
            // the future.
            if (days >= threshold)
                out.staleDirty.push_back(item(tr("dirty ") + QString::number(days) + QStringLiteral("d")));
        }
    }
    return out;
}

std::vector<NeedsAttentionViewModel::TitledGroup> NeedsAttentionViewModel::titledGroups() const
{
    // The view draws cards in this order, so Cannot Scan always comes first.
    return {
        {tr("Cannot Scan"), RepoStatus::error, m_groups.cannotScan},
        {tr("Needs Push"), RepoStatus::needsPush, m_groups.needsPush},
        {tr("Needs Commit"), RepoStatus::needsCommit, m_groups.needsCommit},
        {tr("Behind Remote"), RepoStatus::behindRemote, m_groups.behind},
        {tr("Stale Dirty"), RepoStatus::stale, m_groups.staleDirty},
    };
}

void NeedsAttentionViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    setIsLoading(true);
    const quint64 generation = ++m_generation;
    // The configuration and the time are taken once, when the load starts.
    const AppConfig config = env.config();
    const QDateTime now = env.now();
    QStringList ids;
    for (const RepoConfig& repo : config.repositories)
        if (repo.trackingEnabled)
            ids << repo.id;
    QPointer<NeedsAttentionViewModel> self(this);
    env.latestSnapshots(
        ids, [self, generation, config, now, done = std::move(done)](QHash<QString, RepoSnapshot> snapshots) {
            if (!self)
                return;
            // A stale reply changes no state, and loading stays true for the newer load. done
            // still runs.
            if (generation == self->m_generation) {
                // The flags first: a view redrawn on the new groups sees the load as done.
                self->m_groups = classify(config, snapshots, now);
                self->setIsLoading(false);
                self->setDidLoad(true);
                Q_EMIT self->groupsChanged();
            }
            if (done)
                done();
        });
}

void NeedsAttentionViewModel::setIsLoading(bool loading)
{
    // Emits only on a real change, so repeated calls with the same value stay silent.
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void NeedsAttentionViewModel::setDidLoad(bool didLoad)
{
    if (m_didLoad == didLoad)
        return;
    m_didLoad = didLoad;
    Q_EMIT didLoadChanged(didLoad);
}
