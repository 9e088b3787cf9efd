/*
 * Decides whether the user's decision on a proposal is over and since when, and converts a
 * proposal to and from JSON. isSettled and settledSince read status and the optional times the
 * same way: an approval with an expiry counts as settled only once that expiry has passed, and its
 * settled time is that expiry. The fourteen keys are written alphabetically; on reading,
 * createdAt, id, kind, payloadJSON, summary and title are Required and the other eight may be
 * absent.
 */
#include "PendingProposal.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

bool PendingProposal::isSettled(const QDateTime& now) const
{
    switch (status) {
    case Status::pending:
        return false;
    case Status::approved:
        // An approval with no expiresAt is settled at once; one with an expiry settles strictly
        // after it. Example: expiresAt 10:00 gives false at 09:59 and at 10:00, and true at 10:01.
        return !expiresAt || *expiresAt < now;
    case Status::rejected:
    case Status::applied:
    case Status::expired:
        return true;
    }
    // Reached only for a status value outside the enum; such a proposal is treated as settled.
    return true;
}

QDateTime PendingProposal::settledSince() const
{
    // A lapsed approval settled when its token ran out, whatever an earlier decision recorded.
    if (status == Status::approved)
        return expiresAt.value_or(createdAt);
    if (settledAt)
        return *settledAt;
    // A settled proposal without settledAt, or a still pending one, gets its expiresAt, else its
    // createdAt.
    return expiresAt.value_or(createdAt);
}

void PendingProposal::toJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("argsFingerprint", argsFingerprint);
    w.field("confidence", confidence);
    w.field("confirmationToken", confirmationToken);
    w.field("createdAt", createdAt);
    w.field("evidence", evidence);
    w.field("expiresAt", expiresAt);
    w.field("id", id);
    w.field("intendedTool", intendedTool);
    w.field("kind", kind);
    w.field("payloadJSON", payloadJSON);
    w.field("settledAt", settledAt);
    w.field("status", status);
    w.field("summary", summary);
    w.field("title", title);
    w.endObject();
}

PendingProposal PendingProposal::fromJson(JsonIn& in)
{
    // clang-format off
    enum { ArgsFingerprint, Confidence, ConfirmationToken, CreatedAt, Evidence, ExpiresAt, Id, IntendedTool, KindKey,
           // KindKey and StatusKey avoid enumerators named Kind and Status, which would hide the
           // type aliases that enumValue<Kind>() and enumValue<Status>() below rely on.
           PayloadJSON, SettledAt, StatusKey, Summary, Title };
    static constexpr std::array<JsonKey, 14> keys{{
        {"argsFingerprint", KeyRule::Optional},
        {"confidence", KeyRule::Optional},
        {"confirmationToken", KeyRule::Optional},
        {"createdAt", KeyRule::Required},
        {"evidence", KeyRule::Optional}, // lenient: missing or null leaves the empty list
        {"expiresAt", KeyRule::Optional},
        {"id", KeyRule::Required},
        {"intendedTool", KeyRule::Optional},
        {"kind", KeyRule::Required},
        {"payloadJSON", KeyRule::Required},
        {"settledAt", KeyRule::Optional},
        {"status", KeyRule::Optional}, // lenient: missing or null leaves pending
        {"summary", KeyRule::Required},
        {"title", KeyRule::Required},
    }};
    PendingProposal p;
    in.readObject("PendingProposal", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case ArgsFingerprint: p.argsFingerprint = v.string(); break;
        case Confidence: p.confidence = v.integer(); break;
        case ConfirmationToken: p.confirmationToken = v.string(); break;
        case CreatedAt: p.createdAt = v.date(); break;
        case Evidence: p.evidence = v.stringList(); break;
        case ExpiresAt: p.expiresAt = v.date(); break;
        case Id: p.id = v.string(); break;
        case IntendedTool: p.intendedTool = v.string(); break;
        case KindKey: p.kind = v.enumValue<Kind>(); break;
        case PayloadJSON: p.payloadJSON = v.string(); break;
        case SettledAt: p.settledAt = v.date(); break;
        case StatusKey: p.status = v.enumValue<Status>(); break;
        case Summary: p.summary = v.string(); break;
        case Title: p.title = v.string(); break;
        }
    });
    // clang-format on
    return p;
}
