#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The one date form of our files: ISO-8601 internet date-time in UTC with whole seconds and "Z",
// for example 2026-03-01T08:15:00Z. Written and read by hand: Qt's ISO parser also accepts bare
// dates and zone-less times, which our files must reject, and it is slow on large files.
namespace IsoDate {

// Whether the date has a text in that form: its whole-second UTC instant falls in the years 0000
// to 9999. git and GitHub can hand out dates outside them (a year-9999 date with a zone west of
// UTC); such a date is read as no date at all, and a writer handed one fails rather than write
// text that no reader takes back.
bool isWritable(const QDateTime& date);
// The date when it is writable, none otherwise.
std::optional<QDateTime> writable(const QDateTime& date);

// Seconds are truncated toward the past, so a date and its text never disagree on the day. Only
// for writable dates (isWritable): any other gives an empty text.
std::string format(const QDateTime& date);
QString formatText(const QDateTime& date);

// Accepts exactly "yyyy-MM-ddTHH:mm:ssZ"; with `allowFraction`, also a fraction of a second
// between the seconds and the "Z" (as GitHub sends it), kept to the millisecond.
std::optional<QDateTime> parse(std::string_view text, bool allowFraction = false);

// The same instant with its sub-second part dropped, as it will read back from a file.
QDateTime wholeSeconds(const QDateTime& date);

} // namespace IsoDate
