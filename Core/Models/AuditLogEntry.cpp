/*
 * Writes one audit-trail entry as a JSON object and reads it back. The identifying fields are
 * required; detail, proposalId and reason are optional.
 */
#include "AuditLogEntry.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

void AuditLogEntry::toJson(JsonWriter& w) const
{
    // Unlike the configuration records, no kept members are collected on read or written back
    // here.
    w.beginObject();
    w.field("actor", actor);
    w.field("argsSummary", argsSummary);
    w.field("at", at);
    w.field("detail", detail);
    w.field("id", id);
    w.field("proposalId", proposalId);
    w.field("reason", reason);
    w.field("status", status);
    w.field("tool", tool);
    w.endObject();
}

AuditLogEntry AuditLogEntry::fromJson(JsonIn& in)
{
    // clang-format off
    enum { Actor, ArgsSummary, At, Detail, Id, ProposalId, Reason, Status, Tool };
    // Six keys are marked required. An absent optional key leaves its std::optional empty, which
    // is how ApplyOutcome::follow tells an entry without a proposal id.
    static constexpr std::array<JsonKey, 9> keys{{
        {"actor", KeyRule::Required},
        {"argsSummary", KeyRule::Required},
        {"at", KeyRule::Required},
        {"detail", KeyRule::Optional},
        {"id", KeyRule::Required},
        {"proposalId", KeyRule::Optional},
        {"reason", KeyRule::Optional},
        {"status", KeyRule::Required},
        {"tool", KeyRule::Required},
    }};
    AuditLogEntry e;
    in.readObject("AuditLogEntry", keys, [&](int key, JsonIn& v) {
        switch (key) {
        // The short, repeated words (actor, status, tool) are read with sharedString; the free
        // texts are read with string.
        case Actor: e.actor = v.sharedString(); break;
        case ArgsSummary: e.argsSummary = v.string(); break;
        case At: e.at = v.date(); break;
        case Detail: e.detail = v.string(); break;
        case Id: e.id = v.string(); break;
        case ProposalId: e.proposalId = v.string(); break;
        case Reason: e.reason = v.string(); break;
        case Status: e.status = v.sharedString(); break;
        case Tool: e.tool = v.sharedString(); break;
        }
    });
    // clang-format on
    return e;
}
