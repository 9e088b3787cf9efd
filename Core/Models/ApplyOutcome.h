#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

struct AuditLogEntry;

// What became of the apply a spent token started, read from the audit trail: the agent's call
// records "started" before the change begins (on disk first) and its usual entry once it ends. A
// start without an end that no call is still working on was cut short: the process stopped under it.
struct ApplyOutcome {
    enum class State { running, succeeded, failed, interrupted };

    State state = State::running;
    QString tool;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    // Why it failed, in git's own words where git said why; may be empty.
    QString reason;

    // Folds one audit entry into the outcomes by proposal id; entries come oldest first. A later
    // start of the same proposal (approved again and applied anew) replaces the earlier outcome.
    static void follow(QHash<QString, ApplyOutcome>& outcomes, const AuditLogEntry& entry);
};
