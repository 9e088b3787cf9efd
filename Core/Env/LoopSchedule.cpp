#include "LoopSchedule.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <set>

namespace LoopSchedule {

namespace {

// A decimal integer as the configuration may write it: an optional sign, then ASCII digits only,
// within 64 bits. Anything else (blanks, other digits, a fraction) reads as nothing.
std::optional<qint64> decimalInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Accumulate towards the sign so that the smallest 64-bit value still reads.
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

qint64 offsetAt(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).offsetFromUtc();
}

// The local wall clock of an instant, counted in seconds as if it were UTC: comparable with the
// wall-clock target of a day without knowing the offset in force.
qint64 wallSeconds(qint64 secs)
{
    return secs + offsetAt(secs);
}

// The day's review instant, or none when the zone lacks data for it. Every UTC instant whose wall
// clock shows the target lies within a day of the target read as UTC, and the offsets in force
// there are the only ones that can produce it.
std::optional<qint64> reviewOnDay(QDate day, int hour, int minute)
{
    const qint64 target = QDateTime(day, QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
    std::set<qint64> offsets;
    for (qint64 probe = target - 2 * 86400; probe <= target + 2 * 86400; probe += 1800)
        offsets.insert(offsetAt(probe));

    std::optional<qint64> first;
    for (const qint64 offset : offsets) {
        const qint64 candidate = target - offset;
        if (wallSeconds(candidate) == target && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first;

    // A gap: the wall clock jumps over the target. The gap ends at the first instant whose wall clock
    // is past the target, which lies between the target read with the largest and the smallest offset.
    qint64 low = target - *offsets.rbegin();
    qint64 high = target - *offsets.begin();
    if (wallSeconds(high) < target)
        return std::nullopt;
    while (low < high) {
        const qint64 mid = low + (high - low) / 2;
        if (wallSeconds(mid) >= target)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

} // namespace

ReviewTime parseReviewTime(const QString& text)
{
    ReviewTime time;
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return time;
    if (const auto hour = decimalInteger(pieces[0]))
        time.hour = *hour;
    if (const auto minute = decimalInteger(pieces[1]))
        time.minute = *minute;
    return time;
}

std::optional<QDateTime> nextReviewMoment(const QDateTime& now, const ReviewTime& time)
{
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59)
        return std::nullopt;
    const QDate today = now.toLocalTime().date();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Every day offers one instant, so today's or one of the next two days' is later than now.
    for (int days = -1; days <= 2; ++days) {
        const auto instant = reviewOnDay(today.addDays(days), int(time.hour), int(time.minute));
        if (instant && *instant * 1000 > nowMs)
            return QDateTime::fromSecsSinceEpoch(*instant, Qt::UTC);
    }
    return std::nullopt;
}

double secondsUntilNextReview(const QString& dailyReviewTime, const QDateTime& now)
{
    const auto moment = nextReviewMoment(now, parseReviewTime(dailyReviewTime));
    const double seconds = moment ? double(now.msecsTo(*moment)) / 1000.0 : 86400.0;
    return std::max(seconds, 1.0);
}

qint64 scanIntervalMinutes(qint64 configuredMinutes)
{
    return std::clamp<qint64>(configuredMinutes, 1, maxScanIntervalMinutes);
}

} // namespace LoopSchedule
