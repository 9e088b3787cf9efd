// The confirmation gate of the tools that change something, and the proposals it files.
#include "AgentCatalog.h"
#include "AgentService.h"
#include "Services/Store.h"

namespace {

// The hint shared by the refusals of a token that matched no usable approved proposal.
const QString reconfirmHint =
    QStringLiteral("Token invalid or expired. Re-confirm the proposal in Tarnwick → Agent Review.");

// Fills only code, detail and hint; every other field of the outcome keeps its initial value.
AgentService::ConfirmOutcome refused(QString code, QString detail, QString hint)
{
    AgentService::ConfirmOutcome outcome;
    outcome.code = std::move(code);
    outcome.detail = std::move(detail);
    outcome.hint = std::move(hint);
    return outcome;
}

// Puts the tool before the canonical arguments, so equal arguments given to different tools never
// produce the same fingerprint.
QString fingerprint(const QString& tool, const AgentArgs& args)
{
    return tool + QLatin1Char('|') + AgentService::canonicalArgsJSON(tool, args);
}

} // namespace

// Lets a changing tool run only against one approved proposal. Without a token, it files or finds
// a pending proposal and refuses with that proposal's id. With a token, it spends the token, then
// checks the proposal's kind, its bound tool and its argument fingerprint, in that order. It
// answers invalid_token at the first mismatch and returns the proposal on success.
AgentService::ConfirmOutcome AgentService::confirm(const QString& tool, const AgentArgs& args)
{
    // A token of the wrong type counts as absent, so it leads to filing a proposal rather than a
    // type refusal.
    const std::optional<QString> token =
        AgentArgsRead::string(args, "confirmationToken", AgentArgsRead::Mistyped::absent);
    if (!token || token->isEmpty()) {
        // None when the tool has no proposal kind; the refusal then carries no proposal id to
        // confirm.
        const std::optional<Filing> filing = ensurePendingProposal(tool, args);
        if (!filing)
            return refused(QStringLiteral("confirmation_required"), QStringLiteral("no token"),
                           QStringLiteral("Confirm this action in Tarnwick → Agent Review, then retry with its "
                                          "confirmationToken."));
        // A filing that did not file passes its own code on, with its hint used as both detail and
        // hint.
        if (!filing->filed())
            return refused(filing->code, filing->hint, filing->hint);
        const QString& id = filing->ids.front();
        return refused(QStringLiteral("confirmation_required"), QStringLiteral("proposalId=") + id,
                       QStringLiteral("Confirm this action in Tarnwick → Agent Review (proposal ") + id +
                           QStringLiteral("), then retry with its confirmationToken."));
    }

    // Spent before anything else is checked: a token is good for one call, even a refused one.
    const Store::ConsumeResult consumed = m_store.consumeApprovedProposal(*token);
    switch (consumed.kind) {
    case Store::ConsumeResult::Case::notFound:
        return refused(QStringLiteral("invalid_token"), QStringLiteral("no matching proposal"), reconfirmHint);
    case Store::ConsumeResult::Case::notApproved:
        return refused(QStringLiteral("invalid_token"),
                       QStringLiteral("proposal not approved (") + consumed.status + QLatin1Char(')'), reconfirmHint);
    case Store::ConsumeResult::Case::expired:
        return refused(QStringLiteral("invalid_token"), QStringLiteral("token missing or expired"), reconfirmHint);
    case Store::ConsumeResult::Case::ok:
        break;
    }

    const PendingProposal& proposal = consumed.proposal;
    // The token is already spent at this point, so this refusal and every one after it need a
    // fresh confirmation.
    if (!kindAuthorizes(proposal.kind, tool))
        return refused(QStringLiteral("invalid_token"),
                       QStringLiteral("token approved for ") + rawValue(proposal.kind) + QStringLiteral(", not ") +
                           tool,
                       QStringLiteral("This token was approved for a different kind of action. Re-propose ") + tool +
                           QStringLiteral(" and confirm that specific proposal."));
    // A proposal with no intended tool authorises nothing, whatever its kind.
    if (!proposal.intendedTool)
        return refused(QStringLiteral("invalid_token"), QStringLiteral("proposal is not bound to a tool"),
                       QStringLiteral("This proposal predates action binding and can no longer authorize anything. "
                                      "Re-propose ") +
                           tool + QStringLiteral(" and confirm the new proposal."));
    if (*proposal.intendedTool != tool)
        return refused(QStringLiteral("invalid_token"),
                       QStringLiteral("token approved for ") + *proposal.intendedTool + QStringLiteral(", not ") + tool,
                       QStringLiteral("This token was approved for `") + *proposal.intendedTool +
                           QStringLiteral("`. Re-propose ") + tool +
                           QStringLiteral(" and confirm that specific proposal."));
    // Only a mapping proposal may come without the arguments it was filed for: its handler takes
    // the repository ids from the confirmed payload. Any other kind without them authorises nothing.
    if (proposal.argsFingerprint ? *proposal.argsFingerprint != fingerprint(tool, args)
                                 : proposal.kind != PendingProposal::Kind::mapping) {
        // For example, a proposal filed for set_repository_priority with one repoId fails here
        // when the call names another repoId, because the fingerprints differ.
        ConfirmOutcome differs =
            refused(QStringLiteral("invalid_token"), QStringLiteral("arguments differ from the approved proposal"),
                    QStringLiteral("The arguments differ from what was confirmed in Agent Review. Re-propose with "
                                   "these exact arguments and confirm."));
        // The caller may say which of what it bound changed since.
        differs.proposal = proposal;
        return differs;
    }

    // Success carries the spent proposal, so the handler can act on its confirmed payload.
    ConfirmOutcome outcome;
    outcome.success = true;
    outcome.proposal = proposal;
    return outcome;
}

// Returns the pending proposal already filed for this exact tool and fingerprint, so repeated
// calls without a token do not file duplicates. Otherwise it files one bound proposal. It gives
// none for a tool without a proposal kind.
std::optional<AgentService::Filing> AgentService::ensurePendingProposal(const QString& tool, const AgentArgs& args)
{
    const std::optional<PendingProposal::Kind> kind = proposalKind(tool);
    if (!kind)
        return std::nullopt;
    const QString print = fingerprint(tool, args);

    // Holding the mutex across both the search and the filing keeps two concurrent calls of this
    // method from each missing the match and filing twice.
    std::scoped_lock lock(m_proposalMutex);
    // Only pending proposals are matched; an approved or rejected one with the same fingerprint
    // does not stop a new filing.
    for (const PendingProposal& p : m_store.proposals(PendingProposal::Status::pending))
        if (p.intendedTool && *p.intendedTool == tool && p.argsFingerprint && *p.argsFingerprint == print)
            return Filing{{p.id}, {}, {}};

    return fileProposals({boundProposal(*kind, tool, args)});
}
