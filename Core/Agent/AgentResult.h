#pragma once

#include <QString>

#include <optional>

// A tool's outcome. A failure is always ok false, json "{}", an error code and a hint, the
// human-readable message the socket sends as the error's message.
struct AgentResult {
    bool ok = false;
    QString json = QStringLiteral("{}");
    std::optional<QString> errorCode;
    std::optional<QString> hint;

    static AgentResult success(QString json) { return {true, std::move(json), std::nullopt, std::nullopt}; }
    static AgentResult failure(QString code, QString hint)
    {
        return {false, QStringLiteral("{}"), std::move(code), std::move(hint)};
    }
    bool operator==(const AgentResult&) const = default;
};
