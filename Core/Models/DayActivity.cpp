/*
 * Writes one repository's totals for one day as JSON and reads them back, with every key required.
 * The lists and the repeated short texts (repoID, dateKey) are read with the shared reader
 * variants.
 */
#include "DayActivity.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void DayActivity::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("branchesTouched", branchesTouched);
    w.field("commitCount", commitCount);
    w.field("dateKey", dateKey);
    w.field("estimatedSeconds", estimatedSeconds);
    w.field("filesTouched", filesTouched);
    w.field("pushed", pushed);
    w.field("repoID", repoID);
    w.field("statuses", statuses);
    w.endObject();
}

DayActivity DayActivity::fromJson(JsonIn& in)
{
    enum { BranchesTouched, CommitCount, DateKey, EstimatedSeconds, FilesTouched, Pushed, RepoID, Statuses };
    // All eight keys are required, since the aggregator always writes the whole record. Reading
    // gives no defaults for a missing count or list.
    static constexpr std::array<JsonKey, 8> keys{{
        {"branchesTouched", KeyRule::Required},
        {"commitCount", KeyRule::Required},
        {"dateKey", KeyRule::Required},
        {"estimatedSeconds", KeyRule::Required},
        {"filesTouched", KeyRule::Required},
        {"pushed", KeyRule::Required},
        {"repoID", KeyRule::Required},
        {"statuses", KeyRule::Required},
    }};
    DayActivity a;
    in.readObject("DayActivity", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case BranchesTouched:
            // Taken as stored: the no-duplicates, ascending rule is not checked again here and
            // rests on whatever wrote the file.
            a.branchesTouched = v.sharedStringList();
            break;
        case CommitCount:
            a.commitCount = v.integer();
            break;
        case DateKey:
            a.dateKey = v.sharedString();
            break;
        case EstimatedSeconds:
            a.estimatedSeconds = v.integer();
            break;
        case FilesTouched:
            a.filesTouched = v.integer();
            break;
        case Pushed:
            a.pushed = v.boolean();
            break;
        case RepoID:
            a.repoID = v.sharedString();
            break;
        case Statuses:
            // Read as plain texts with no lookup, so a status this build does not know cannot fail
            // the read.
            a.statuses = v.sharedStringList();
            break;
        }
    });
    return a;
}
