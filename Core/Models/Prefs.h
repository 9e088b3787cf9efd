#pragma once

#include "Util/EnumText.h"
#include "Util/JsonKeptMembers.h"

#include <QString>

#include <optional>

class JsonIn;
class JsonWriter;

// The nested preference records of the configuration. Their readers are strict: every key must be
// present, non-null and of its type; the defaults below only fill a new record (and the whole
// record when "config.json" lacks it), never a single missing key.

// Which reminders are raised, and their thresholds.
struct ReminderPrefs {
    bool needsPush = true;
    bool needsCommit = true;
    bool behindRemote = true;
    bool staleDirty = true;
    bool endDayReview = true;
    qint64 pushAfterMinutes = 120;
    qint64 commitAfterWorkMinutes = 60;
    qint64 staleDirtyAfterDays = 3;

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    bool operator==(const ReminderPrefs&) const = default;

    void toJson(JsonWriter& w) const;
    static ReminderPrefs fromJson(JsonIn& in);
};

enum class SyncPrefsInterval { manual, m15, m30, h1 };

template <> struct EnumTraits<SyncPrefsInterval> {
    static constexpr std::array<std::string_view, 4> names{"manual", "m15", "m30", "h1"};
};

// GitHub inventory sync.
struct SyncPrefs {
    using Interval = SyncPrefsInterval;

    Interval interval = Interval::m30;
    bool syncOnStart = true;
    bool wifiOnly = false;
    bool syncPrivate = true;
    bool syncArchived = false;

    // Minutes between automatic syncs; none for `manual`, which syncs only on demand.
    static std::optional<qint64> periodMinutes(Interval interval);

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    bool operator==(const SyncPrefs&) const = default;

    void toJson(JsonWriter& w) const;
    static SyncPrefs fromJson(JsonIn& in);
};

enum class AIPrefsProvider { disabled, anthropic, ollama };

template <> struct EnumTraits<AIPrefsProvider> {
    static constexpr std::array<std::string_view, 3> names{"disabled", "anthropic", "ollama"};
};

// AI daily summaries. The provider key itself lives in the Keychain under `keychainRef`.
struct AIPrefs {
    using Provider = AIPrefsProvider;

    Provider provider = Provider::disabled;
    QString anthropicModel = QStringLiteral("claude-opus-4-8");
    QString ollamaModel = QStringLiteral("llama3.1");
    // An address rather than "localhost", which may resolve to ::1 where Ollama does not listen.
    QString ollamaBaseURL = QStringLiteral("http://127.0.0.1:11434");
    bool includeDiffStat = true;
    QString keychainRef = QStringLiteral("com.orvel.tarnwick.ai.key");

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    bool operator==(const AIPrefs&) const = default;

    void toJson(JsonWriter& w) const;
    static AIPrefs fromJson(JsonIn& in);
};

// Matching local repositories to remote ones.
struct MappingPrefs {
    bool autoMapByURL = true;
    bool askBeforeMapping = false;
    QString defaultCloneFolder = QStringLiteral("~/Developer");
    bool ignoreRemoteArchived = true;

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    bool operator==(const MappingPrefs&) const = default;

    void toJson(JsonWriter& w) const;
    static MappingPrefs fromJson(JsonIn& in);
};
