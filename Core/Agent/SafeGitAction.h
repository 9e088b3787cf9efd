#pragma once

#include <QString>

#include <optional>

// One of the four git operations an agent may run after the user confirmed it.
struct SafeGitAction {
    enum class Kind { push, setUpstreamPush, fetch, pullFFOnly };
    Kind kind = Kind::fetch;
    std::optional<QString> branch; // push: optional; setUpstreamPush: required

    static SafeGitAction push(std::optional<QString> branch) { return {Kind::push, std::move(branch)}; }
    static SafeGitAction setUpstreamPush(QString branch) { return {Kind::setUpstreamPush, std::move(branch)}; }
    static SafeGitAction fetch() { return {Kind::fetch, std::nullopt}; }
    static SafeGitAction pullFFOnly() { return {Kind::pullFFOnly, std::nullopt}; }
};
