/*
 * Turns instants and days into the text keys and week numbers the history is filed by, under a
 * week rule taken from a test's override or else from the LC_TIME locale. firstWeekStart() anchors
 * both weekOfYear() and weekYear(), which must agree so that a key's year and number fit together.
 * Instants become local calendar days before any week arithmetic.
 */
#include "DateHelpers.h"

#include <QLocale>

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <mutex>

WeekRule WeekRule::fromLocale()
{
    WeekRule rule = iso();
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return rule;
    // glibc: the week's first day is _NL_TIME_WEEK_1STDAY (a date such as 19971130) moved by
    // _NL_TIME_FIRST_WEEKDAY - 1 days; _NL_TIME_WEEK_1STWEEK is the first week's minimal days.
    const auto base = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc)));
    const int firstWeekday = static_cast<unsigned char>(nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc)[0]);
    const int minimalDays = static_cast<unsigned char>(nl_langinfo_l(_NL_TIME_WEEK_1STWEEK, loc)[0]);
    freelocale(loc);

    // The date number splits by decimal digits into year, month and day: 19971130 gives 30
    // November 1997, a Sunday, so a first weekday of 2 yields Monday.
    const QDate baseDay(base / 10000, base / 100 % 100, base % 100);
    if (baseDay.isValid() && firstWeekday >= 1 && firstWeekday <= 7)
        rule.firstWeekday = static_cast<Qt::DayOfWeek>(baseDay.addDays(firstWeekday - 1).dayOfWeek());
    if (minimalDays >= 1 && minimalDays <= 7)
        rule.minimalDaysInFirstWeek = minimalDays;
    return rule;
}

namespace DateHelpers {

namespace {

std::mutex ruleMutex;
std::optional<WeekRule> ruleOverride;

QString pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

// The first day of week 1 of `year` under `rule`.
QDate firstWeekStart(int year, const WeekRule& rule)
{
    const QDate jan1(year, 1, 1);
    const int offset = (jan1.dayOfWeek() - rule.firstWeekday + 7) % 7; // days from week start to 1 January
    const QDate start = jan1.addDays(-offset);
    // The week holding 1 January is week 1 only when it keeps at least the minimal days of the
    // year. For 2026, a Thursday, ISO gives offset 3 and 4 days left, so week 1 starts on 29
    // December 2025.
    return 7 - offset >= rule.minimalDaysInFirstWeek ? start : start.addDays(7);
}

} // namespace

WeekRule currentWeekRule()
{
    // A function-local static: the locale is read once, on the first call, while the override is
    // read under the lock on every call.
    static const WeekRule localeRule = WeekRule::fromLocale();
    std::lock_guard lock(ruleMutex);
    return ruleOverride.value_or(localeRule);
}

void setWeekRuleOverride(std::optional<WeekRule> rule)
{
    std::lock_guard lock(ruleMutex);
    ruleOverride = rule;
}

QString dateKey(QDate day) { return pad(day.year(), 4) + QLatin1Char('-') + pad(day.month(), 2) + QLatin1Char('-') + pad(day.day(), 2); }

QString dateKey(const QDateTime& date) { return dateKey(localDay(date)); }

int weekOfYear(QDate day, const WeekRule& rule)
{
    // The latest of the three week-1 starts that is not after `day` opens its week. 1 January 2027
    // falls before 4 January 2027, so 2026's start of 29 December 2025 counts, and its 368 days
    // give week 53.
    int weekYear = day.year();
    QDate start = firstWeekStart(weekYear + 1, rule);
    if (day < start) {
        start = firstWeekStart(weekYear, rule);
        if (day < start)
            start = firstWeekStart(weekYear - 1, rule);
    }
    return static_cast<int>(start.daysTo(day) / 7) + 1;
}

int weekYear(QDate day, const WeekRule& rule)
{
    const int year = day.year();
    if (day >= firstWeekStart(year + 1, rule))
        return year + 1;
    return day >= firstWeekStart(year, rule) ? year : year - 1;
}

QString weekKey(const QDateTime& date, const WeekRule& rule)
{
    const QDate day = localDay(date);
    return pad(weekYear(day, rule), 4) + QStringLiteral("-W") + pad(weekOfYear(day, rule), 2);
}

QString weekKey(const QDateTime& date)
{
    return weekKey(date, currentWeekRule());
}

QDateTime weekMonday(const QDateTime& date)
{
    const QDate day = localDay(date);
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    const QDateTime start = monday.isValid() ? monday.startOfDay() : QDateTime();
    return start.isValid() ? start.toUTC() : date;
}

QString weekKeyOfWeek(const QDateTime& date)
{
    return weekKey(weekMonday(date));
}

QString weekday(const QDateTime& date)
{
    return QLocale::system().dayName(localDay(date).dayOfWeek(), QLocale::ShortFormat);
}

QDate startOfWeek(QDate day, const WeekRule& rule)
{
    // Steps back 0 to 6 days: with weeks starting on Sunday (7), a Wednesday (3) goes back (3 - 7
    // + 7) % 7 = 3 days.
    return day.addDays(-((day.dayOfWeek() - rule.firstWeekday + 7) % 7));
}

QDate startOfWeek(QDate day) { return startOfWeek(day, currentWeekRule()); }

} // namespace DateHelpers
