/*
 * Helpers that the timed loops run as blocking calls over the store: a check for sync-enabled
 * accounts, the metered-path gate, and the end-of-day review. The review resolves every open
 * review, stores a fresh one, posts it and flushes.
 */
#include "LoopActions.h"

#include "Reminders/ReminderEngine.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"

#include <algorithm>

namespace LoopActions {

bool hasSyncableAccount(const Store& store)
{
    const auto accounts = store.accounts();
    return std::any_of(accounts.begin(), accounts.end(), [](const GitHubAccount& a) { return a.syncEnabled; });
}

bool syncWakeShouldRun(bool hasSyncableAccount, bool wifiOnly, bool pathMetered)
{
    // For example, wifiOnly on a metered path blocks the sync, while with wifiOnly off it runs
    // whatever the metering.
    return hasSyncableAccount && !(wifiOnly && pathMetered);
}

std::optional<std::vector<ReminderEvent>> fireDayReviewIfEnabled(Store& store, bool enabled, const Clock& clock,
                                                                 const Post& post)
{
    if (!enabled)
        return std::nullopt;

    const QString today = DateHelpers::dateKey(clock());
    const auto rows = store.dayActivities(today);
    // A repository counts as active today with at least one commit or at least one estimated
    // second.
    const qint64 activeCount = std::count_if(rows.begin(), rows.end(), [](const DayActivity& row) {
        return row.commitCount > 0 || row.estimatedSeconds >= 1;
    });

    std::vector<QUuid> earlier;
    for (const ReminderEvent& reminder : store.reminders(true)) {
        if (reminder.kind == ReminderKind::endDayReview)
            earlier.push_back(reminder.id);
    }
    if (!earlier.empty())
        store.resolveReminders(earlier);

    // clock() is read again here, so the review's time can differ slightly from the instant used
    // for the day key above.
    const ReminderEvent review = ReminderEngine::endDayReview(clock(), activeCount);
    store.upsertReminders({review});
    if (post)
        post(review);
    store.flush();
    return store.reminders(true);
}

} // namespace LoopActions
