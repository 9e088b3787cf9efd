#pragma once

#include "SafeGitAction.h"

#include <QString>
#include <QStringList>

// How one safe git operation ended.
struct SafeGitOutcome {
    bool ok = false;
    QString errorCode;
    QString hint;
    QString actionName;
    QString stdoutText;
    QString stderrText;
};

// Builds, screens and runs the fixed git command line of a safe git operation.
namespace SafeGitRunner {

QStringList arguments(const SafeGitAction& action, const QString& repoPath);
bool isDangerous(const QString& text);
SafeGitOutcome execute(const SafeGitAction& action, const QString& repoPath);

} // namespace SafeGitRunner
