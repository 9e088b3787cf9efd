/*
 * Converts between QDateTime and the fixed 20-character UTC text yyyy-MM-ddTHH:mm:ssZ through day
 * counts since 1970, without Qt's own date formatting. Writing floors the instant to whole
 * seconds, splits it into a day and a second of the day, turns the day into a civil date with
 * civilFromDays and prints each part zero-padded with put. Reading checks each separator by
 * position, reads the digit runs with digits, checks the ranges and rebuilds the instant with
 * daysFromCivil. isWritable bounds both directions to the years four digits can hold.
 */
#include "IsoDate.h"

#include <charconv>
#include <cstdint>

namespace IsoDate {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls last in its year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The day of a March-based year: January gives m + 9 = 10, so its first day is (153 * 10 + 2)
    // / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked through for 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4
    // * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    // Rounds the era toward the past for days before the epoch's era, so doe below always lands in
    // 0..146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the March-based year before, so they move one year on.
    return {y + (m <= 2), m, d};
}

constexpr bool isLeap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr unsigned daysInMonth(std::int64_t y, unsigned m)
{
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs m in 1..12; parse checks the month before calling it.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// The caller must make sure that pos + count is at most s.size(); parse does this by checking the
// length first.
bool digits(std::string_view s, std::size_t pos, std::size_t count, unsigned& out)
{
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    out = v;
    return true;
}

// Writes exactly `width` digits, zero-padded: 7 with width 2 gives "07", and higher digits that do
// not fit are dropped.
void put(char* out, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Rounds toward negative infinity: floorDiv(-1500, 1000) is -2 where plain division gives -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in whole seconds since 1970.
constexpr std::int64_t firstWritableSecond = daysFromCivil(0, 1, 1) * 86400;
constexpr std::int64_t lastWritableSecond = daysFromCivil(9999, 12, 31) * 86400 + 86399;

} // namespace

bool isWritable(const QDateTime& date)
{
    // Floors rather than truncates, so an instant 1 ms before 1970 counts as second -1, on
    // 1969-12-31.
    const std::int64_t secs = floorDiv(date.toMSecsSinceEpoch(), 1000);
    return secs >= firstWritableSecond && secs <= lastWritableSecond;
}

std::optional<QDateTime> writable(const QDateTime& date)
{
    if (!isWritable(date))
        return std::nullopt;
    return date;
}

std::string format(const QDateTime& date)
{
    if (!isWritable(date))
        return {};
    const std::int64_t secs = floorDiv(date.toMSecsSinceEpoch(), 1000);
    const std::int64_t days = floorDiv(secs, 86400);
    // Because days is floored, secOfDay is always 0..86399, even for instants before 1970.
    const auto secOfDay = static_cast<unsigned>(secs - days * 86400);
    const Civil c = civilFromDays(days);
    // Exactly 20 characters and no terminator. For secOfDay = 29700, the clock reads 08:15:00
    // (29700 / 3600 = 8, 495 % 60 = 15, 0).
    char buf[20];
    put(buf, static_cast<unsigned>(c.year), 4);
    buf[4] = '-';
    put(buf + 5, c.month, 2);
    buf[7] = '-';
    put(buf + 8, c.day, 2);
    buf[10] = 'T';
    put(buf + 11, secOfDay / 3600, 2);
    buf[13] = ':';
    put(buf + 14, secOfDay / 60 % 60, 2);
    buf[16] = ':';
    put(buf + 17, secOfDay % 60, 2);
    buf[19] = 'Z';
    return std::string(buf, sizeof buf);
}

QString formatText(const QDateTime& date)
{
    return QString::fromStdString(format(date));
}

std::optional<QDateTime> parse(std::string_view s, bool allowFraction)
{
    // Checking the length first makes every fixed position below and every digits() call stay
    // inside s.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s.back() != 'Z')
        return std::nullopt;
    unsigned year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day) || !digits(s, 11, 2, hour) ||
        !digits(s, 14, 2, minute) || !digits(s, 17, 2, second))
        return std::nullopt;
    // The day is checked against its own month and year: 2024-02-29 passes, 2023-02-29 fails.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    unsigned millis = 0;
    // ".5" gives millis 5, and the loop below scales it by ten twice to 500. ".1234" keeps only
    // 123.
    if (s.size() != 20) {
        // Only a fraction may stand between the seconds and the zone: ".d" to any number of digits.
        if (!allowFraction || s[19] != '.' || s.size() < 22)
            return std::nullopt;
        const std::size_t fracDigits = s.size() - 21;
        for (std::size_t i = 0; i < fracDigits; ++i) {
            const char c = s[20 + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            if (i < 3)
                millis = millis * 10 + static_cast<unsigned>(c - '0');
        }
        for (std::size_t i = fracDigits; i < 3; ++i)
            millis *= 10;
    }

    // A four-digit year puts the result inside the range isWritable accepts, so a parsed date can
    // always be written back.
    const std::int64_t secs =
        daysFromCivil(year, month, day) * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + second;
    return QDateTime::fromMSecsSinceEpoch(secs * 1000 + millis, Qt::UTC);
}

QDateTime wholeSeconds(const QDateTime& date)
{
    // Floors, so an instant 1.5 s before 1970 becomes 2 s before it, which matches what format
    // writes for it.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(date.toMSecsSinceEpoch(), 1000) * 1000, Qt::UTC);
}

} // namespace IsoDate
