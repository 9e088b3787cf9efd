#pragma once

#include "Util/EnumText.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

class JsonIn;
class JsonWriter;

// What a session's estimate rests on. The session engine never assigns `manual` and leaves it
// alone when it extends such a session.
enum class WorkSessionSource { localGit, fileActivity, mixed, manual };

enum class WorkSessionConfidence { low, medium, high };

template <> struct EnumTraits<WorkSessionSource> {
    static constexpr std::array<std::string_view, 4> names{"localGit", "fileActivity", "mixed", "manual"};
};

template <> struct EnumTraits<WorkSessionConfidence> {
    static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};

// An estimated span of work on one repository. Open until the session engine closes it for
// idleness; only an open session still grows.
struct WorkSession {
    using Source = WorkSessionSource;
    using Confidence = WorkSessionConfidence;

    QUuid id = QUuid::createUuid();
    QString repoID;
    QDateTime startedAt;
    QDateTime endedAt; // the latest activity the session covers
    qint64 estimatedSeconds = 0;
    Confidence confidence = Confidence::low;
    Source source = Source::localGit;
    bool isOpen = false;

    void toJson(JsonWriter& w) const;
    static WorkSession fromJson(JsonIn& in);
};
