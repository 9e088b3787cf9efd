#pragma once

#include "Services/DataFileProblems.h"

#include <QString>

#include <optional>
#include <vector>

// What the user is told when the data folder lets them down: a save that failed, or a file start-up
// could not read and moved aside, whether the file is the store's or "config.json". One wording for
// the window and for a headless run's standard error.
namespace DataProblems {

// None when every write succeeds; otherwise one text naming each file that could not be written.
std::optional<QString> saveFailureText(const std::vector<FileWriteFailure>& failures);

// One sentence per file moved aside, naming the file and where its copy is; empty when none was.
QString setAsideText(const std::vector<FileSetAside>& files);

// What is said of settings "config.json" held with values they cannot hold; empty when none.
QString settingsPassedOverText(const QStringList& settings);

} // namespace DataProblems
