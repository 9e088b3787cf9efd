#pragma once

#include "Services/Store.h"

#include <QString>

#include <optional>
#include <vector>

// What the user is told when the data folder lets them down: a save that failed, or a file start-up
// could not read and moved aside. One wording for the window and for a headless run's standard error.
namespace DataProblems {

// None when the store's writes all succeed.
std::optional<QString> saveFailureText(const std::optional<Store::WriteFailure>& failure);

// One sentence per file moved aside, naming the file and where its copy is; empty when none was.
QString setAsideText(const std::vector<Store::SetAside>& files);

} // namespace DataProblems
