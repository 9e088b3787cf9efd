#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <initializer_list>
#include <optional>

class JsonIn;
class JsonWriter;

enum class ReminderKind {
    needsPush,
    needsCommit,
    behindRemote,
    staleDirty,
    needsPull,
    noUpstream,
    remoteOnly,
    tokenIssue,
    endDayReview,
};

template <> struct EnumTraits<ReminderKind> {
    static constexpr std::array<std::string_view, 9> names{"needsPush",  "needsCommit", "behindRemote",
                                                           "staleDirty", "needsPull",   "noUpstream",
                                                           "remoteOnly", "tokenIssue",  "endDayReview"};
};

// A fixed set of reminder kinds. Built at compile time, so threads share it without a lock.
class ReminderKindSet {
public:
    constexpr ReminderKindSet(std::initializer_list<ReminderKind> kinds)
    {
        for (ReminderKind k : kinds)
            m_bits |= bit(k);
    }

    constexpr bool contains(ReminderKind k) const { return (m_bits & bit(k)) != 0; }

private:
    static constexpr std::uint32_t bit(ReminderKind k) { return std::uint32_t(1) << static_cast<unsigned>(k); }

    std::uint32_t m_bits = 0;
};

// A raised reminder; unresolved while resolvedAt is absent.
struct ReminderEvent {
    using Kind = ReminderKind;

    // Each reminder engine reconciles only the reminders of its own set, so neither resolves the
    // other's, and neither touches the end-of-day review, which is in no set.
    static constexpr ReminderKindSet localKinds{Kind::needsPush, Kind::needsCommit, Kind::behindRemote,
                                                Kind::staleDirty};
    static constexpr ReminderKindSet alignmentKinds{Kind::needsPull, Kind::noUpstream, Kind::remoteOnly,
                                                    Kind::tokenIssue};

    QUuid id = QUuid::createUuid();
    std::optional<QString> repoID; // absent for a reminder about no single repository
    Kind kind = Kind::needsPush;
    QString message;
    QDateTime triggeredAt;
    std::optional<QDateTime> resolvedAt;

    void toJson(JsonWriter& w) const;
    static ReminderEvent fromJson(JsonIn& in);
};
