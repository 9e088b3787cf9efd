#pragma once

#include <QDateTime>
#include <QString>

#include <utility>

// The day keys ("yyyy-MM-dd") of the Monday and the Sunday of the local week that holds `date`.
// The agent's weekly answers always run Monday to Sunday, whatever week start the user's locale
// prefers for the screens' week keys.
std::pair<QString, QString> weekBounds(const QDateTime& date);
