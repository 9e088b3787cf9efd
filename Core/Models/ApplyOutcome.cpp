/*
 * Folds the agent's audit entries into one apply outcome per proposal id.
 */
#include "ApplyOutcome.h"

#include "AuditLogEntry.h"

void ApplyOutcome::follow(QHash<QString, ApplyOutcome>& outcomes, const AuditLogEntry& entry)
{
    // Entries without a proposal id, and any entry by the user, are skipped.
    if (!entry.proposalId || entry.actor != AuditLogEntry::agentActor)
        return;
    if (entry.status == AuditLogEntry::applyStarted) {
        ApplyOutcome started;
        started.tool = entry.tool;
        started.startedAt = entry.at;
        outcomes.insert(*entry.proposalId, std::move(started));
        return;
    }
    const auto found = outcomes.find(*entry.proposalId);
    // Only the same tool's entry ends the run: filing and reading a proposal mention its id too.
    if (found == outcomes.end() || found->endedAt || found->tool != entry.tool)
        return;
    found->endedAt = entry.at;
    // Any status other than "ok", such as "denied" or "error", ends the run as failed. The reason
    // is taken from reason, else from detail, else left empty.
    if (entry.status == QLatin1String("ok")) {
        found->state = State::succeeded;
        return;
    }
    found->state = State::failed;
    found->reason = entry.reason.value_or(entry.detail.value_or(QString()));
}
