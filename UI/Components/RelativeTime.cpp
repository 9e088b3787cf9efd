#include "RelativeTime.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cstdlib>

namespace RelativeTime {

namespace {

struct Unit {
    qint64 seconds;
    const char* shortForm; // "%n min."
    const char* longForm;  // "%n minute(s)"
};

constexpr std::array<Unit, 6> units{{
    {365 * 86400, "%n yr.", "%n year(s)"},
    {30 * 86400, "%n mo.", "%n month(s)"},
    {7 * 86400, "%n wk.", "%n week(s)"},
    {86400, "%n day(s)", "%n day(s)"},
    {3600, "%n hr.", "%n hour(s)"},
    {60, "%n min.", "%n minute(s)"},
}};

// The form with %n filled in; an untranslated "(s)" becomes the English plural.
QString amountText(const char* form, qint64 n)
{
    QString text = QCoreApplication::translate("RelativeTime", form, nullptr, int(n));
    return text.replace(QStringLiteral("(s)"), n == 1 ? QString() : QStringLiteral("s"));
}

// `delta` in seconds, positive in the past.
QString phrase(qint64 delta, bool abbreviate)
{
    const qint64 magnitude = std::llabs(delta);
    QString amount = amountText(abbreviate ? "%n sec." : "%n second(s)", magnitude);
    for (const Unit& u : units) {
        if (magnitude >= u.seconds) {
            amount = amountText(abbreviate ? u.shortForm : u.longForm, magnitude / u.seconds);
            break;
        }
    }
    return delta >= 0 ? QCoreApplication::translate("RelativeTime", "%1 ago").arg(amount)
                      : QCoreApplication::translate("RelativeTime", "in %1").arg(amount);
}

} // namespace

namespace {

QString timeFormatWithoutSeconds()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    return format.remove(seconds);
}

} // namespace

QString shortTime(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime().time(), timeFormatWithoutSeconds());
}

QString monthDayTime(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QStringLiteral("MMM d, ") + timeFormatWithoutSeconds());
}

QString abbreviated(const QDateTime& date, const QDateTime& now)
{
    return phrase(date.secsTo(now), true);
}

QString named(const QDateTime& date, const QDateTime& now)
{
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (std::llabs(date.secsTo(now)) < 60)
        return QCoreApplication::translate("RelativeTime", "now");
    if (days == 1)
        return QCoreApplication::translate("RelativeTime", "yesterday");
    if (days == -1)
        return QCoreApplication::translate("RelativeTime", "tomorrow");
    // Beside "yesterday" a day further back is two days ago, however few hours lie between: a
    // date on another day is told in calendar days, weeks and months, never in elapsed time.
    if (days != 0)
        return phrase(days * 86400, false);
    return phrase(date.secsTo(now), false);
}

} // namespace RelativeTime
