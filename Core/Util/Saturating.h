#pragma once

#include <QtGlobal>

#include <limits>

namespace Saturating {

// a + b, held at the type's ends instead of wrapping: counts and estimates come from files a
// person can edit, and one absurd value must not turn a total negative (or a threshold small).
inline qint64 add(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

inline void addTo(qint64& total, qint64 value)
{
    total = add(total, value);
}

} // namespace Saturating
