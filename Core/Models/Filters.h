#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>

#include <array>

// The period of the insights card. Its raw value is its identifier; construction from text is
// fromRawValue<InsightsPeriod>(), which takes the exact raw values only.
enum class InsightsPeriod { today, month, allTime };

template <> struct EnumTraits<InsightsPeriod> {
    static constexpr std::array<std::string_view, 3> names{"today", "month", "allTime"};
};

// A period's time window, both ends in UTC.
struct PeriodBounds {
    QDateTime start;
    QDateTime end;
};

// "Today", "Last 30 days", "All time"; also the label of the insights computed for the period.
QString label(InsightsPeriod period);

// The window from the period's start up to `now`, with days taken in the local time zone at the
// time of the call.
PeriodBounds bounds(InsightsPeriod period, const QDateTime& now);

// The filter of the GitHub inventory. It has no raw value: its label is its identifier.
enum class InventoryFilter { all, mapped, remoteOnly, localOnly, privateOnly, stale, active, archived };

QString label(InventoryFilter filter);

constexpr std::array<InventoryFilter, 8> allInventoryFilters()
{
    return {InventoryFilter::all,       InventoryFilter::mapped,      InventoryFilter::remoteOnly,
            InventoryFilter::localOnly, InventoryFilter::privateOnly, InventoryFilter::stale,
            InventoryFilter::active,    InventoryFilter::archived};
}

// The filter of the Projects list; raw value = identifier.
enum class ProjectFilter { all, tracked, needsPush, needsCommit, stale };

template <> struct EnumTraits<ProjectFilter> {
    static constexpr std::array<std::string_view, 5> names{"all", "tracked", "needsPush", "needsCommit", "stale"};
};

// The stat tiles of the Today screen; raw value = identifier.
enum class StatFilter { active, needsPush, needsCommit, behind };

template <> struct EnumTraits<StatFilter> {
    static constexpr std::array<std::string_view, 4> names{"active", "needsPush", "needsCommit", "behind"};
};
