/*
 * Turns records the caller hands over into cleanup advice and touches nothing outside them.
 * detectDuplicates buckets local clones under a lower-cased remote or package key and keeps
 * buckets of two or more. missingLocal collects the remote ids that a mapping with both sides
 * names, then returns every other remote. dailyPlan first builds lookups: the first config for
 * each repository id and the first sync status for each repository. It then sorts the snapshots
 * into five buckets, orders four of them by size, and writes them out as four Markdown sections.
 */
#include "CleanupPlanner.h"

#include "Util/EnumText.h"
#include "Util/ShellQuote.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

// "/a/b/" gives "b", "/" stays "/", and an id without "/" is its own name.
QString lastPathComponent(const QString& path)
{
    // Empty pieces are dropped, so a path made only of slashes splits to nothing and reaches the
    // fallback below.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        return parts.last();
    return path.isEmpty() ? QString() : QStringLiteral("/");
}

// These statuses put a repository in section 4 of the plan even when its scan succeeded; any other
// status keeps it out.
bool needsReview(SyncStateStatus status)
{
    switch (status) {
    case SyncStateStatus::diverged:
    case SyncStateStatus::noUpstream:
    case SyncStateStatus::accountMissing:
    case SyncStateStatus::branchMismatch:
    case SyncStateStatus::remoteInaccessible:
        return true;
    default:
        return false;
    }
}

// Sorted by `key`, highest first; equal keys keep the input order.
template <typename Key> void sortDescending(QList<const RepoSnapshot*>& list, Key key)
{
    std::stable_sort(list.begin(), list.end(),
                     [&](const RepoSnapshot* a, const RepoSnapshot* b) { return key(*a) > key(*b); });
}

QString number(qint64 value)
{
    return QString::number(value);
}

const QString emDash = QStringLiteral(" \u2014 ");
const QString arrow = QStringLiteral(" \u2192 ");

} // namespace

QList<CleanupPlanner::DuplicateGroup> CleanupPlanner::detectDuplicates(const QList<LocalProjectMatch>& matches) const
{
    // QMap keeps the keys in ascending order, which is the order of the answer.
    QMap<QString, QStringList> byKey;
    // The remote takes precedence: a match with both a remote and a package name joins only its
    // remote group, and a match with neither is ignored. Case does not matter, so "Me/Tool" and
    // "me/tool" share the key "remote:me/tool".
    for (const LocalProjectMatch& match : matches) {
        QString key;
        if (match.remoteOwnerRepo && !match.remoteOwnerRepo->toLower().isEmpty())
            key = QStringLiteral("remote:") + match.remoteOwnerRepo->toLower();
        else if (match.pkgName && !match.pkgName->toLower().isEmpty())
            key = QStringLiteral("pkg:") + match.pkgName->toLower();
        else
            continue;
        byKey[key].append(match.path);
    }
    QList<DuplicateGroup> groups;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        // A key that only one folder has is not a duplicate.
        if (it.value().size() < 2)
            continue;
        QStringList paths = it.value();
        // Plain QString ordering, so the paths are compared case-sensitively.
        std::sort(paths.begin(), paths.end());
        groups.append({it.key(), paths});
    }
    return groups;
}

QList<CleanupPlanner::MissingLocal> CleanupPlanner::missingLocal(const QList<RemoteRepository>& remotes,
                                                                 const QList<RepositoryMapping>& mappings) const
{
    QSet<QString> linked;
    for (const RepositoryMapping& m : mappings) {
        // A mapping counts only when it has both ids; a mapping with just a remote id still leaves
        // that remote listed as missing.
        if (m.localRepoID && m.remoteRepoID)
            linked.insert(*m.remoteRepoID);
    }
    QList<MissingLocal> missing;
    for (const RemoteRepository& r : remotes) {
        if (!linked.contains(r.id))
            missing.append({r.id, r.fullName});
    }
    // Stable, so names that differ only in case keep the order the remotes came in.
    std::stable_sort(missing.begin(), missing.end(), [](const MissingLocal& a, const MissingLocal& b) {
        return a.fullName.toLower() < b.fullName.toLower();
    });
    return missing;
}

QString CleanupPlanner::dailyPlan(const QList<RepoSnapshot>& snapshots, const QList<SyncState>& syncStates,
                                  const QList<RepoConfig>& configs) const
{
    // Later configs with an id already seen are ignored. The pointers refer into `configs`, which
    // outlives this call.
    QHash<QString, const RepoConfig*> configByID;
    for (const RepoConfig& c : configs) {
        if (!configByID.contains(c.id))
            configByID.insert(c.id, &c);
    }
    QHash<QString, SyncStateStatus> statusByRepo;
    // States without a repository id are skipped, and the first state for a repository wins.
    for (const SyncState& s : syncStates) {
        if (s.repoID && !statusByRepo.contains(*s.repoID))
            statusByRepo.insert(*s.repoID, s.status);
    }

    QList<const RepoSnapshot*> commit, push, setUpstream, pull, review;
    for (const RepoSnapshot& s : snapshots) {
        // A failed scan goes only to review. A healthy snapshot can be in several buckets, for
        // example dirty and ahead, and then appears in several sections.
        const bool failed = s.error.has_value();
        if (!failed && s.files.total() >= 1)
            commit.append(&s);
        // Ahead with an upstream gives a plain push; ahead without one needs `push -u` instead.
        if (!failed && s.ahead >= 1)
            (s.hasUpstream ? push : setUpstream).append(&s);
        if (!failed && s.behind >= 1)
            pull.append(&s);
        const auto status = statusByRepo.constFind(s.repoID);
        if (failed || (status != statusByRepo.cend() && needsReview(*status)))
            review.append(&s);
    }
    sortDescending(commit, [](const RepoSnapshot& s) { return s.files.total(); });
    sortDescending(push, [](const RepoSnapshot& s) { return s.ahead; });
    sortDescending(setUpstream, [](const RepoSnapshot& s) { return s.ahead; });
    sortDescending(pull, [](const RepoSnapshot& s) { return s.behind; });

    QString plan = QStringLiteral("# Daily cleanup plan\n\n");
    // Only when all five buckets are empty does the plan stop after its title.
    if (commit.isEmpty() && push.isEmpty() && setUpstream.isEmpty() && pull.isEmpty() && review.isEmpty()) {
        plan += QStringLiteral("Everything looks aligned \u2014 nothing to clean up.\n");
        return plan;
    }

    // The label prefers the config's displayName, then its name. With no config it falls back to
    // the id's last path piece, so "/home/u/app" gives "app".
    const auto entry = [&](const RepoSnapshot& s) {
        const auto config = configByID.constFind(s.repoID);
        QString name;
        if (config != configByID.cend())
            name = (*config)->displayName ? *(*config)->displayName : (*config)->name;
        else
            name = lastPathComponent(s.repoID);
        return QStringLiteral("- **") + name + QStringLiteral("**");
    };

    plan += QStringLiteral("## 1. Commit first\n\n");
    if (commit.isEmpty())
        plan += QStringLiteral("_No uncommitted changes._\n\n");
    else {
        for (const RepoSnapshot* s : commit)
            plan += entry(*s) + emDash + number(s->files.total()) + QStringLiteral(" dirty file(s) on `") + s->branch +
                    QStringLiteral("`\n");
        plan += QLatin1Char('\n');
    }

    plan += QStringLiteral("## 2. Push safe\n\n");
    if (push.isEmpty())
        plan += QStringLiteral("_Nothing to push._\n\n");
    else {
        for (const RepoSnapshot* s : push)
            plan += entry(*s) + emDash + number(s->ahead) + QStringLiteral(" commit(s) ahead") + arrow +
                    QStringLiteral("`git push` (safe, has upstream)\n");
        plan += QLatin1Char('\n');
    }
    // Repositories without an upstream are listed under section 2 with no heading of their own,
    // and nothing is written when there are none.
    if (!setUpstream.isEmpty()) {
        for (const RepoSnapshot* s : setUpstream) {
            // An empty branch gets a placeholder the user must fill in, instead of a command that
            // would push nothing named.
            const QString branch =
                s->branch.isEmpty() ? QStringLiteral("<branch>") : ShellQuote::quoteIfNeeded(s->branch);
            plan += entry(*s) + emDash + number(s->ahead) + QStringLiteral(" commit(s) ahead, no upstream") + arrow +
                    QStringLiteral("`git push -u origin ") + branch + QStringLiteral("`\n");
        }
        plan += QLatin1Char('\n');
    }

    plan += QStringLiteral("## 3. Pull after check\n\n");
    if (pull.isEmpty())
        plan += QStringLiteral("_Nothing to pull._\n\n");
    else {
        for (const RepoSnapshot* s : pull) {
            plan += entry(*s) + emDash + number(s->behind) + QStringLiteral(" commit(s) behind") + arrow +
                    QStringLiteral("`git pull --ff-only`");
            // Marks a repository that also appears in section 1, because its local changes come
            // before the pull.
            if (s->files.total() >= 1)
                plan += QStringLiteral(" \u26A0\uFE0F commit/stash first");
            plan += QLatin1Char('\n');
        }
        plan += QLatin1Char('\n');
    }

    plan += QStringLiteral("## 4. Review stale / needs attention\n\n");
    // Because this is the last section, no blank line follows "_None._".
    if (review.isEmpty())
        plan += QStringLiteral("_None._\n");
    for (const RepoSnapshot* s : review) {
        // The scan error takes precedence. Without an error, the repository can only be here
        // because a status was found, so value() always has an entry to read.
        if (s->error)
            plan += entry(*s) + QStringLiteral(" \u2014 scan error: ") + *s->error + QLatin1Char('\n');
        else
            plan += entry(*s) + emDash + rawValue(statusByRepo.value(s->repoID)) + QLatin1Char('\n');
    }
    return plan;
}
