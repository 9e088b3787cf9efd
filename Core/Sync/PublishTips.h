#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command lines that put a repository that exists only locally onto GitHub. Pure; nothing runs.
namespace PublishTips {

// Three alternatives-and-steps, in order: create a private repository with gh, add the SSH remote by
// hand, push the branch ("main" when empty). A missing or empty owner is written as the placeholder
// "<your-github-user>". The path is written in double quotes and the owner, name and branch as they
// are while they hold only plain characters; any of them holding more (blanks, $, `, quotes, ...) is
// single-quoted instead, so a folder or branch name never runs something when the line is pasted.
QStringList commands(const std::optional<QString>& owner, const QString& name, const QString& localPath,
                     const QString& branch);

} // namespace PublishTips
