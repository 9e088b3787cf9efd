/*
 * Computes the alignment reminders from sync states and GitHub accounts, then compares them with
 * the stored ones. candidates turns each relevant sync status and each account with an invalid
 * token into a reminder. reconcile emits each candidate unless a recent open reminder of the same
 * kind and repository holds it back. It resolves open alignment-kind reminders whose condition key
 * is no longer among the candidates.
 */
#include "RemindersV2.h"

#include "Reminders/ReminderKey.h"
#include "Reminders/TrackedRepos.h"

#include <QSet>

namespace RemindersV2 {

namespace {

ReminderEvent candidate(const QDateTime& now, std::optional<QString> repoID, ReminderKind kind, const QString& message)
{
    ReminderEvent r;
    r.repoID = std::move(repoID);
    r.kind = kind;
    r.message = message;
    r.triggeredAt = now;
    return r;
}

std::vector<ReminderEvent> candidates(const QDateTime& now, const ReminderPrefs& prefs,
                                      const std::vector<RepoConfig>& configs, const std::vector<SyncState>& syncStates,
                                      const std::vector<GitHubAccount>& accounts)
{
    const TrackedRepos tracked(configs);
    // A repository the configuration no longer tracks is still named, by its id.
    const auto nameOf = [&](const QString& repoID) {
        const RepoConfig* config = tracked.find(repoID);
        return config ? TrackedRepos::displayName(*config) : repoID;
    };

    std::vector<ReminderEvent> out;
    qint64 remoteOnlyCount = 0;
    // remoteOnly states are only counted here. noUpstream and needsPull need a local repoID, and
    // needsPull also needs the behindRemote preference. Other statuses raise nothing.
    for (const SyncState& state : syncStates) {
        switch (state.status) {
        case SyncState::Status::remoteOnly:
            ++remoteOnlyCount;
            break;
        case SyncState::Status::noUpstream:
            if (state.repoID)
                out.push_back(
                    candidate(now, state.repoID, ReminderKind::noUpstream,
                              nameOf(*state.repoID) +
                                  QStringLiteral(": the local branch has no upstream. Set one with push -u origin.")));
            break;
        case SyncState::Status::needsPull:
            if (prefs.behindRemote && state.repoID)
                out.push_back(candidate(now, state.repoID, ReminderKind::needsPull,
                                        nameOf(*state.repoID) + QStringLiteral(": ") +
                                            QString::number(state.localBehind) + QStringLiteral(" commit") +
                                            (state.localBehind == 1 ? QString() : QStringLiteral("s")) +
                                            QStringLiteral(" behind the remote. Pull.")));
            break;
        default:
            break;
        }
    }

    // One reminder stands for every repository found on GitHub only.
    if (remoteOnlyCount >= 1)
        out.push_back(candidate(now, std::nullopt, ReminderKind::remoteOnly,
                                QString::number(remoteOnlyCount) + QStringLiteral(" repositor") +
                                    (remoteOnlyCount == 1 ? QStringLiteral("y") : QStringLiteral("ies")) +
                                    QStringLiteral(" on GitHub only, never cloned locally. Review them.")));

    // A tokenIssue reminder carries the account id in its repoID slot, so each invalid account
    // gets its own key. The name shown falls back to the username when the display name is empty.
    for (const GitHubAccount& account : accounts)
        if (account.status == GitHubAccount::Status::tokenInvalid)
            out.push_back(candidate(now, account.id, ReminderKind::tokenIssue,
                                    QStringLiteral("Account \u201C") +
                                        (account.displayName.isEmpty() ? account.username : account.displayName) +
                                        QStringLiteral("\u201D \u2014 the GitHub token is invalid or expired. "
                                                       "Revalidate it.")));
    return out;
}

// An open reminder of the same condition younger than the window holds a new one back; one exactly
// at the window's age no longer does.
bool heldBack(const QDateTime& now, const ReminderEvent& c, const std::vector<const ReminderEvent*>& open)
{
    for (const ReminderEvent* r : open)
        if (r->kind == c.kind && r->repoID == c.repoID && r->triggeredAt.msecsTo(now) < reraiseWindowSeconds * 1000)
            return true;
    return false;
}

} // namespace

ReminderChanges reconcile(const QDateTime& now, const ReminderPrefs& prefs, const std::vector<RepoConfig>& configs,
                          const std::vector<SyncState>& syncStates, const std::vector<GitHubAccount>& accounts,
                          const std::vector<ReminderEvent>& existing)
{
    // These pointers into existing stay valid because the vector is not modified during the call.
    std::vector<const ReminderEvent*> open;
    for (const ReminderEvent& r : existing)
        if (!r.resolvedAt)
            open.push_back(&r);

    const std::vector<ReminderEvent> all = candidates(now, prefs, configs, syncStates, accounts);

    ReminderChanges changes;
    QSet<QString> activeKeys;
    for (const ReminderEvent& c : all) {
        // Every candidate marks its key active, even a held-back one, so a lasting condition keeps
        // its open reminder from being resolved.
        activeKeys.insert(reminderKey(c));
        if (!heldBack(now, c, open))
            changes.emit.push_back(c);
    }
    // Resolution is limited to alignmentKinds, so open reminders of the local engine are left
    // untouched.
    for (const ReminderEvent* r : open)
        if (ReminderEvent::alignmentKinds.contains(r->kind) && !activeKeys.contains(reminderKey(*r)))
            changes.resolve.push_back(r->id);
    return changes;
}

} // namespace RemindersV2
