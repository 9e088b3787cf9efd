#pragma once

#include <QDateTime>
#include <QString>

#include <utility>

// The day keys ("yyyy-MM-dd") of the Monday and the Sunday of the local week that holds `date`.
// The agent's weekly answers always run Monday to Sunday, whatever week start the user's locale
// prefers for the screens' week keys.
std::pair<QString, QString> weekBounds(const QDateTime& date);

// The start of the local day of that Monday (the date itself when the calendar cannot count back
// to it). The agent's weekly answers are computed for it, so that the week key they carry names
// the week whose days they list: a Sunday's own key would name the following week under a locale
// whose weeks start on Sunday.
QDateTime weekMonday(const QDateTime& date);

// The key of that Monday-to-Sunday week (DateHelpers::weekKey()) of its Monday under the user's
// calendar rule taken with weeks that start on Monday. The key therefore names exactly the days
// the agent's weekly answers list: 29 December 2025 to 4 January 2026 is 2026-W01 under ISO's rule.
QString weekKeyOfMonday(const QDateTime& date);
