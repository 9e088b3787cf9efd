/*
 * Loads the repository inventory and sorts it into the backlog's six lists. load first asks the
 * environment for the inventory and then for the stored sync-status groups, and passes both to
 * sort, which puts each row into exactly one list. A generation counter drops answers that belong
 * to a load which has since been replaced. isEmpty is true only after a load has finished, so a
 * model that has not loaded yet is never reported as empty.
 */
#include "RepoBacklogModel.h"

#include "Environment/AppEnvironment.h"
#include "UI/Components/AccountConnection.h"

#include <QPointer>
#include <QSet>

RepoBacklogViewModel::RepoBacklogViewModel(QObject* parent)
    : QObject(parent)
{
}

bool RepoBacklogViewModel::isEmpty() const
{
    // Before the first load this is false, so the view can tell "not loaded yet" apart from
    // "loaded, nothing to show".
    return m_didLoad && m_lists.active.empty() && m_lists.needsCleanup.empty() && m_lists.remoteOnly.empty() &&
           m_lists.stale.empty() && m_lists.localOnly.empty() && m_lists.noAccount.empty();
}

bool RepoBacklogViewModel::isCleanupStatus(SyncStateStatus status)
{
    using S = SyncStateStatus;
    // Any status not listed here reaches the default and counts as no cleanup.
    switch (status) {
    case S::needsPush:
    case S::needsPull:
    case S::diverged:
    case S::noUpstream:
    case S::accountMissing:
    case S::branchMismatch:
    case S::remoteInaccessible:
        return true;
    default:
        return false;
    }
}

bool RepoBacklogViewModel::isUncheckedStatus(SyncStateStatus status)
{
    // Both statuses are also cleanup statuses, so every unchecked status is a cleanup status too.
    return status == SyncStateStatus::accountMissing || status == SyncStateStatus::remoteInaccessible;
}

RepoBacklogViewModel::Lists RepoBacklogViewModel::sort(const std::vector<InventoryRow>& rows,
                                                       const std::map<SyncStateStatus, std::vector<V2RepoLine>>& groups,
                                                       bool accountConnected)
{
    using Kind = RepositoryMappingKind;
    // Without an account, "GitHub could not be asked" is no cleanup to do: such repositories are
    // listed apart, unless something local needs cleaning up as well.
    QSet<QString> cleanup;
    // This set is filled only while no account is connected. A repository listed under two cleanup
    // statuses can land in both sets; the branch order below lets cleanup win.
    QSet<QString> unchecked;
    for (const auto& [status, lines] : groups)
        if (isCleanupStatus(status))
            for (const V2RepoLine& line : lines)
                (!accountConnected && isUncheckedStatus(status) ? unchecked : cleanup).insert(line.repoID);

    Lists lists;
    for (const InventoryRow& row : rows) {
        Item item{row.id, row.name, QString(), row.isPrivate, row.isArchived};
        // The detail is the local path when the repository is cloned, otherwise the account, and
        // "not cloned" when both are missing.
        item.detail = row.localPath ? *row.localPath : !row.account.isEmpty() ? row.account : tr("not cloned");
        // The first matching branch wins. An archived mapped row with a needsPush line goes to
        // stale, not to needsCleanup. Sync lines are matched by comparing their repoID with the
        // row's local path, or with its id when the row is not cloned. Any kind other than those
        // named here falls through to needsCleanup.
        if (row.kind == Kind::remoteOnly)
            lists.remoteOnly.push_back(std::move(item));
        else if (row.kind == Kind::localOnly)
            lists.localOnly.push_back(std::move(item));
        else if (row.isArchived)
            lists.stale.push_back(std::move(item));
        else if (cleanup.contains(row.localPath.value_or(row.id)))
            lists.needsCleanup.push_back(std::move(item));
        else if (!accountConnected && (unchecked.contains(row.localPath.value_or(row.id)) ||
                                       row.kind == Kind::remoteInaccessible || row.kind == Kind::accountMismatch))
            lists.noAccount.push_back(std::move(item));
        else if (row.kind == Kind::mapped)
            lists.active.push_back(std::move(item));
        else
            lists.needsCleanup.push_back(std::move(item));
    }
    return lists;
}

void RepoBacklogViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    // The counter goes up before the request is made, so an earlier load still in flight sees a
    // different number and discards its result.
    const quint64 generation = ++m_generation;
    // The callbacks can outlive the model; the QPointer turns them into no-ops once it is gone.
    QPointer self(this);
    env.inventory(InventoryFilter::all,
                  [self, generation, &env, done = std::move(done)](std::vector<InventoryRow> rows) mutable {
                      if (!self || generation != self->m_generation)
                          return;
                      // The connection state is read when the inventory arrives, not when load is
                      // called.
                      const bool connected = anyAccountConnected(env.config().accounts);
                      env.gitAlignmentGroups([self, generation, connected, rows = std::move(rows),
                                              done = std::move(done)](AppEnvironment::AlignmentGroups groups) {
                          if (!self || generation != self->m_generation)
                              return;
                          // The lists are replaced as a whole. Only the newest load emits changed
                          // and calls its done; a load that was replaced never calls its done.
                          self->m_lists = sort(rows, groups, connected);
                          self->m_didLoad = true;
                          Q_EMIT self->changed();
                          if (done)
                              done();
                      });
                  });
}
