#pragma once

#include <QString>

namespace Plural {

// A count with its noun in the number the count takes: "1 repository", "32 repositories",
// "0 repositories". Every text that puts a figure before a noun goes through here, so none reads
// "1 folders". The caller hands both forms, already translated.
inline QString count(qint64 n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 || n == -1 ? one : many);
}

// The noun alone, for a figure shown apart from it (a metric's label under its value).
inline QString noun(qint64 n, const QString& one, const QString& many)
{
    return n == 1 || n == -1 ? one : many;
}

} // namespace Plural
