#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// One event of the agent trail: an agent call or the user's decision on a proposal. Never changed
// once appended; identified by `id`, a fresh UUID text per entry.
struct AuditLogEntry {
    QString id;
    QDateTime at;
    QString actor; // "claude" or "user"
    QString tool;  // tool name, "resources/read", "agent_review.confirm" or "agent_review.reject"
    QString argsSummary;
    QString status; // one short word: "ok", "denied", "error", ...
    std::optional<QString> detail;
    std::optional<QString> proposalId;

    void toJson(JsonWriter& w) const;
    static AuditLogEntry fromJson(JsonIn& in);
};
