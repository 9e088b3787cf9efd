#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One event of the agent trail: an agent call or the user's decision on a proposal. Never changed
// once appended; identified by `id`, a fresh UUID text per entry.
struct AuditLogEntry {
    static inline const QString agentActor = QStringLiteral("claude");
    // The status of the entry an apply writes once its token is spent and before its change (a git
    // run) begins; the apply's usual entry, with the same tool and proposal id, ends it.
    static inline const QString applyStarted = QStringLiteral("started");

    QString id;
    QDateTime at;
    QString actor; // "claude" or "user"
    QString tool;  // tool name, "resources/read", "agent_review.confirm" or "agent_review.reject"
    QString argsSummary;
    QString status; // one short word: "ok", "denied", "error", ...
    std::optional<QString> detail;
    std::optional<QString> proposalId;
    // For a failed apply, what the agent was told of why (git's own words for a failed git run);
    // `detail` keeps the error code.
    std::optional<QString> reason;

    void toJson(JsonWriter& w) const;
    static AuditLogEntry fromJson(JsonIn& in);
};
