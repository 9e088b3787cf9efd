#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When the environment's timed loops wake. Pure functions of the configuration and the time; the
// wall clock is read in the process's local time zone.
namespace LoopSchedule {

// The review time a "HH:mm" text names. Values are not checked against a clock's ranges here.
struct ReviewTime {
    qint64 hour = 21;
    qint64 minute = 30;

    bool operator==(const ReviewTime&) const = default;
};

// Split at every ":" with empty pieces dropped; exactly two pieces give hour and minute, each piece
// that is not a decimal integer keeping its own default (21, 30); any other count gives 21:30.
ReviewTime parseReviewTime(const QString& text);

// The first instant strictly after `now` whose local wall clock shows hour:minute:00. A day that
// skips that time (a daylight-saving gap) offers the instant the gap ends; a day that shows it twice
// offers only its first occurrence, so the review never fires twice in one night. None for an hour
// or minute no clock shows.
std::optional<QDateTime> nextReviewMoment(const QDateTime& now, const ReviewTime& time);

// Seconds from `now` to the next review, never below 1; a day later when no review moment exists.
double secondsUntilNextReview(const QString& dailyReviewTime, const QDateTime& now);

// The longest scan period: a week. A longer one is no schedule anybody means, and it keeps every
// period well inside what the loop's timers and millisecond arithmetic hold.
inline constexpr qint64 maxScanIntervalMinutes = 7 * 24 * 60;

// The scan loop's period: the configured minutes, at least 1 and at most maxScanIntervalMinutes.
qint64 scanIntervalMinutes(qint64 configuredMinutes);

} // namespace LoopSchedule
