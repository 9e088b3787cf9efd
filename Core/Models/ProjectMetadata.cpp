/*
 * Writes and reads the facts inferred about one repository as a JSON object. On reading, only
 * inferredAt, repoID and stack are Required; each of the five other keys may be absent, which
 * leaves its optional field unset in the default-built record. priority is read as a
 * RepoConfigPriority from its text.
 */
#include "ProjectMetadata.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void ProjectMetadata::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("category", category);
    w.field("inferredAt", inferredAt);
    w.field("nextAction", nextAction);
    w.field("priority", priority);
    w.field("projectType", projectType);
    w.field("repoID", repoID);
    w.field("stack", stack);
    w.field("summary", summary);
    w.endObject();
}

ProjectMetadata ProjectMetadata::fromJson(JsonIn& in)
{
    // clang-format off
    enum { Category, InferredAt, NextAction, Priority, ProjectType, RepoID, Stack, Summary };
    static constexpr std::array<JsonKey, 8> keys{{
        {"category", KeyRule::Optional},
        {"inferredAt", KeyRule::Required},
        {"nextAction", KeyRule::Optional},
        {"priority", KeyRule::Optional},
        {"projectType", KeyRule::Optional},
        {"repoID", KeyRule::Required},
        {"stack", KeyRule::Required},
        {"summary", KeyRule::Optional},
    }};
    ProjectMetadata m;
    in.readObject("ProjectMetadata", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Category: m.category = v.string(); break;
        case InferredAt: m.inferredAt = v.date(); break;
        case NextAction: m.nextAction = v.string(); break;
        case Priority: m.priority = v.enumValue<RepoConfigPriority>(); break;
        case ProjectType: m.projectType = v.string(); break;
        case RepoID: m.repoID = v.string(); break;
        // stack is Required even though an empty list is allowed, so a record with no inferred
        // stack must still carry an empty array.
        case Stack: m.stack = v.stringList(); break;
        case Summary: m.summary = v.string(); break;
        }
    });
    // clang-format on
    return m;
}
