#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// How a calendar numbers its weeks: the weekday a week starts on and how many days of a year the
// first week must hold. The day and week keys follow the user's rules (LC_TIME), not ISO's.
struct WeekRule {
    Qt::DayOfWeek firstWeekday = Qt::Monday;
    int minimalDaysInFirstWeek = 4;

    static WeekRule iso() { return {Qt::Monday, 4}; }
    static WeekRule unitedStates() { return {Qt::Sunday, 1}; }
    // The rule of the user's LC_TIME locale; ISO's when the locale does not say.
    static WeekRule fromLocale();

    bool operator==(const WeekRule&) const = default;
};

// Text keys by which the history is filed. Dates are taken in the system's local time zone.
namespace DateHelpers {

// "yyyy-MM-dd" of the local calendar day, ASCII digits whatever the language.
QString dateKey(const QDateTime& date);
QString dateKey(QDate day);

// "YYYY-'W'ww": the week-numbering year and the week's number under the current week rule. Every
// place that names a week (reports, screens, the agent) uses this one key, so one week has one
// key: 29 December 2025 to 4 January 2026 is 2026-W01 under ISO rules, and 1 January 2027 lies in
// 2026-W53. The calendar year would give the last days of December the key of the year's first
// week.
QString weekKey(const QDateTime& date);
QString weekKey(const QDateTime& date, const WeekRule& rule);

// The start of the local day of the Monday that begins the Monday-to-Sunday week holding `date`
// (the date itself when the calendar cannot count back to it). The week screen, the reports and the
// agent list those seven days whatever weekday the user's weeks start on.
QDateTime weekMonday(const QDateTime& date);

// The key of that Monday-to-Sunday week: its Monday's weekKey() under the current rule. The Week
// screen, the weekly report and the agent name a week by this one key, so it is the same on each of
// the week's days; under a rule whose weeks start on Sunday, the Sunday's own key would name the
// next week.
QString weekKeyOfWeek(const QDateTime& date);

// The abbreviated weekday name in the user's language ("Mon" in English).
QString weekday(const QDateTime& date);

// Week number of a day within its week-based year under `rule`.
int weekOfYear(QDate day, const WeekRule& rule);
// The week-based year that goes with weekOfYear(): 30 December 2025 lies in week 1 of 2026.
int weekYear(QDate day, const WeekRule& rule);

// The first day of the week that contains `day` under the current rule.
QDate startOfWeek(QDate day);
QDate startOfWeek(QDate day, const WeekRule& rule);

// The rule used by weekKey() and startOfWeek(); read from the locale once, on first use.
WeekRule currentWeekRule();
// Tests pin a rule; std::nullopt returns to the locale's.
void setWeekRuleOverride(std::optional<WeekRule> rule);

// The local calendar day of an instant.
inline QDate localDay(const QDateTime& date) { return date.toLocalTime().date(); }

} // namespace DateHelpers
