#pragma once

#include <QString>

#include <optional>

// One of the four git operations an agent may have run in a tracked repository once the user has
// confirmed it. Only push and set-upstream push carry a payload: the branch.
struct SafeGitAction {
    enum class Kind { push, setUpstreamPush, fetch, pullFFOnly };

    Kind kind = Kind::fetch;
    // push: the branch to push, none (or empty) for the current one; setUpstreamPush: the branch.
    std::optional<QString> branch;

    static SafeGitAction push(std::optional<QString> branch = std::nullopt) { return {Kind::push, std::move(branch)}; }
    static SafeGitAction setUpstreamPush(QString branch) { return {Kind::setUpstreamPush, std::move(branch)}; }
    static SafeGitAction fetch() { return {Kind::fetch, std::nullopt}; }
    static SafeGitAction pullFFOnly() { return {Kind::pullFFOnly, std::nullopt}; }

    // The name an agent reads back in the reply: "push", "push -u", "fetch" or "pull --ff-only".
    QString actionName() const
    {
        switch (kind) {
        case Kind::push:
            return QStringLiteral("push");
        case Kind::setUpstreamPush:
            return QStringLiteral("push -u");
        case Kind::fetch:
            return QStringLiteral("fetch");
        case Kind::pullFFOnly:
            return QStringLiteral("pull --ff-only");
        }
        return {};
    }

    bool operator==(const SafeGitAction&) const = default;
};
