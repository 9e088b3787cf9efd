/*
 * Writes and reads the four nested preference records of the configuration and turns a sync
 * interval into a period in minutes. Each toJson passes the record's keptMembers to beginObject
 * and then writes its keys alphabetically. Each fromJson starts from a default-built record and
 * passes the same store to readObject, so members a newer version added come back out on the next
 * write. Each function-local enum gives the switch the position of a key in its `keys` table.
 */
#include "Prefs.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void ReminderPrefs::toJson(JsonWriter& w) const
{
    // Handing keptMembers to beginObject puts the unread members in the same object as the fields
    // written below.
    w.beginObject(keptMembers);
    w.field("behindRemote", behindRemote);
    w.field("commitAfterWorkMinutes", commitAfterWorkMinutes);
    w.field("endDayReview", endDayReview);
    w.field("needsCommit", needsCommit);
    w.field("needsPush", needsPush);
    w.field("pushAfterMinutes", pushAfterMinutes);
    w.field("staleDirty", staleDirty);
    w.field("staleDirtyAfterDays", staleDirtyAfterDays);
    w.endObject();
}

ReminderPrefs ReminderPrefs::fromJson(JsonIn& in)
{
    // These positions match the entries of `keys` one for one; a new reminder preference needs an
    // entry in both, in the same place, plus a line in toJson.
    enum {
        BehindRemote,
        CommitAfterWorkMinutes,
        EndDayReview,
        NeedsCommit,
        NeedsPush,
        PushAfterMinutes,
        StaleDirty,
        StaleDirtyAfterDays
    };
    static constexpr std::array<JsonKey, 8> keys{{
        {"behindRemote", KeyRule::Required},
        {"commitAfterWorkMinutes", KeyRule::Required},
        {"endDayReview", KeyRule::Required},
        {"needsCommit", KeyRule::Required},
        {"needsPush", KeyRule::Required},
        {"pushAfterMinutes", KeyRule::Required},
        {"staleDirty", KeyRule::Required},
        {"staleDirtyAfterDays", KeyRule::Required},
    }};
    ReminderPrefs p;
    in.readObject(
        "ReminderPrefs", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case BehindRemote:
                p.behindRemote = v.boolean();
                break;
            case CommitAfterWorkMinutes:
                p.commitAfterWorkMinutes = v.integer();
                break;
            case EndDayReview:
                p.endDayReview = v.boolean();
                break;
            case NeedsCommit:
                p.needsCommit = v.boolean();
                break;
            case NeedsPush:
                p.needsPush = v.boolean();
                break;
            case PushAfterMinutes:
                p.pushAfterMinutes = v.integer();
                break;
            case StaleDirty:
                p.staleDirty = v.boolean();
                break;
            case StaleDirtyAfterDays:
                p.staleDirtyAfterDays = v.integer();
                break;
            }
        },
        &p.keptMembers);
    return p;
}

// Example: the default m30 gives 30, so automatic syncs are half an hour apart; manual gives
// nullopt, and callers must handle a missing period.
std::optional<qint64> SyncPrefs::periodMinutes(Interval interval)
{
    switch (interval) {
    case Interval::manual:
        return std::nullopt;
    case Interval::m15:
        return 15;
    case Interval::m30:
        return 30;
    case Interval::h1:
        return 60;
    }
    // Reached only for a value outside the enum, which then behaves like manual.
    return std::nullopt;
}

void SyncPrefs::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("interval", interval);
    w.field("syncArchived", syncArchived);
    w.field("syncOnStart", syncOnStart);
    w.field("syncPrivate", syncPrivate);
    w.field("wifiOnly", wifiOnly);
    w.endObject();
}

SyncPrefs SyncPrefs::fromJson(JsonIn& in)
{
    // IntervalKey, not Interval: an enumerator named Interval would hide the SyncPrefs::Interval
    // alias that enumValue<Interval>() below names.
    enum { IntervalKey, SyncArchived, SyncOnStart, SyncPrivate, WifiOnly };
    static constexpr std::array<JsonKey, 5> keys{{
        {"interval", KeyRule::Required},
        {"syncArchived", KeyRule::Required},
        {"syncOnStart", KeyRule::Required},
        {"syncPrivate", KeyRule::Required},
        {"wifiOnly", KeyRule::Required},
    }};
    SyncPrefs p;
    in.readObject(
        "SyncPrefs", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case IntervalKey:
                p.interval = v.enumValue<Interval>();
                break;
            case SyncArchived:
                p.syncArchived = v.boolean();
                break;
            case SyncOnStart:
                p.syncOnStart = v.boolean();
                break;
            case SyncPrivate:
                p.syncPrivate = v.boolean();
                break;
            case WifiOnly:
                p.wifiOnly = v.boolean();
                break;
            }
        },
        &p.keptMembers);
    return p;
}

void AIPrefs::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("anthropicModel", anthropicModel);
    w.field("includeDiffStat", includeDiffStat);
    // Only the name under which the provider key is kept goes into the file; the key itself is
    // never part of this object.
    w.field("keychainRef", keychainRef);
    w.field("ollamaBaseURL", ollamaBaseURL);
    w.field("ollamaModel", ollamaModel);
    w.field("provider", provider);
    w.endObject();
}

AIPrefs AIPrefs::fromJson(JsonIn& in)
{
    // ProviderKey, not Provider, for the same reason as IntervalKey: an enumerator would hide the
    // alias used by enumValue<Provider>().
    enum { AnthropicModel, IncludeDiffStat, KeychainRef, OllamaBaseURL, OllamaModel, ProviderKey };
    static constexpr std::array<JsonKey, 6> keys{{
        {"anthropicModel", KeyRule::Required},
        {"includeDiffStat", KeyRule::Required},
        {"keychainRef", KeyRule::Required},
        {"ollamaBaseURL", KeyRule::Required},
        {"ollamaModel", KeyRule::Required},
        {"provider", KeyRule::Required},
    }};
    AIPrefs p;
    in.readObject(
        "AIPrefs", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case AnthropicModel:
                p.anthropicModel = v.string();
                break;
            case IncludeDiffStat:
                p.includeDiffStat = v.boolean();
                break;
            case KeychainRef:
                p.keychainRef = v.string();
                break;
            case OllamaBaseURL:
                p.ollamaBaseURL = v.string();
                break;
            case OllamaModel:
                p.ollamaModel = v.string();
                break;
            case ProviderKey:
                p.provider = v.enumValue<Provider>();
                break;
            }
        },
        &p.keptMembers);
    return p;
}

void MappingPrefs::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("askBeforeMapping", askBeforeMapping);
    w.field("autoMapByURL", autoMapByURL);
    // Written as text, so the default ~/Developer keeps its tilde in the file.
    w.field("defaultCloneFolder", defaultCloneFolder);
    w.field("ignoreRemoteArchived", ignoreRemoteArchived);
    w.endObject();
}

MappingPrefs MappingPrefs::fromJson(JsonIn& in)
{
    // Same order as `keys`; a key added to one list but not the other would send values to the
    // wrong field.
    enum { AskBeforeMapping, AutoMapByURL, DefaultCloneFolder, IgnoreRemoteArchived };
    static constexpr std::array<JsonKey, 4> keys{{
        {"askBeforeMapping", KeyRule::Required},
        {"autoMapByURL", KeyRule::Required},
        {"defaultCloneFolder", KeyRule::Required},
        {"ignoreRemoteArchived", KeyRule::Required},
    }};
    MappingPrefs p;
    in.readObject(
        "MappingPrefs", keys,
        [&](int key, JsonIn& v) {
            switch (key) {
            case AskBeforeMapping:
                p.askBeforeMapping = v.boolean();
                break;
            case AutoMapByURL:
                p.autoMapByURL = v.boolean();
                break;
            case DefaultCloneFolder:
                p.defaultCloneFolder = v.string();
                break;
            case IgnoreRemoteArchived:
                p.ignoreRemoteArchived = v.boolean();
                break;
            }
        },
        &p.keptMembers);
    return p;
}
