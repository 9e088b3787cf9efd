/*
 * Turns a sync summary and the accounts as they stand after the run into one message for the user.
 * The cases are checked in order: skipped, no accounts, none enabled, no failures (no message),
 * all failed, some failed.
 */
#include "SyncOutcome.h"

#include <algorithm>

namespace SyncOutcome {

std::optional<QString> problem(const RemoteSyncSummary& summary, const std::vector<GitHubAccount>& accounts)
{
    // A skipped run is reported before the accounts are looked at.
    if (summary.skipped)
        return QStringLiteral("Sync skipped: %1.")
            .arg(summary.skippedReason.value_or(QStringLiteral("no reason given")));
    if (accounts.empty())
        return QStringLiteral(
            "Nothing was synced with GitHub: no GitHub account is set up. Add a token or import the gh "
            "login in Accounts; only the local repositories were scanned.");
    const bool anyEnabled =
        std::any_of(accounts.begin(), accounts.end(), [](const GitHubAccount& a) { return a.syncEnabled; });
    if (!anyEnabled)
        return QStringLiteral("Nothing was synced with GitHub: no account has sync turned on; only the local "
                              "repositories were scanned.");
    if (summary.accountsFailed == 0)
        return std::nullopt;
    const QString why = summary.errors.join(QStringLiteral("; "));
    if (summary.accountsSynced == 0)
        return QStringLiteral("Nothing was synced with GitHub: no account could be synced (%1).").arg(why);
    // For example, 1 failed and 2 synced gives "1 of 3 accounts could not be synced (...)", with
    // the errors joined by semicolons.
    return QStringLiteral("%1 of %2 accounts could not be synced (%3).")
        .arg(summary.accountsFailed)
        .arg(summary.accountsFailed + summary.accountsSynced)
        .arg(why);
}

} // namespace SyncOutcome
