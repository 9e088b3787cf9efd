/*
 * Turns model records into the JSON objects sent to agents, with one function per record type. The
 * helpers text, texts and isoTime write a null for an absent optional and an array for a list.
 * Enumerations are written as their raw text. The summary builders combine these with `rows` and a
 * per-line lambda, so one nested record becomes one object inside an array.
 */
#include "AgentRows.h"

#include "Util/EnumText.h"
#include "Util/IsoDate.h"

namespace AgentRows {

namespace {

// The statuses as raw texts, in the order given.
AgentJSON statusList(const RepoStatusList& statuses)
{
    AgentJSON::Array out;
    out.reserve(statuses.size());
    for (const RepoStatus status : statuses)
        out.emplace_back(rawValue(status));
    return out;
}

} // namespace

// An absent value becomes null; a present empty string stays "".
AgentJSON text(const std::optional<QString>& value)
{
    return value ? AgentJSON(*value) : AgentJSON();
}

AgentJSON texts(const QStringList& values)
{
    AgentJSON::Array out;
    out.reserve(values.size());
    for (const QString& value : values)
        out.emplace_back(value);
    return out;
}

// Example: a time with a year above 9999 gives null, exactly as an absent time does.
AgentJSON isoTime(const std::optional<QDateTime>& value)
{
    // A date no ISO text can hold (out of the years 0000-9999) reads as no date rather than "".
    if (!value || !IsoDate::isWritable(*value))
        return {};
    return IsoDate::formatText(*value);
}

// The name is the display name, or the plain name when there is none. A given `remoteURL` wins
// even when it is an empty string, and is then written as "".
AgentJSON repoConfigJSON(const RepoConfig& repo, const std::optional<QString>& remoteURL)
{
    return AgentJSON::Object{
        {"repoId", repo.id},
        {"name", repo.displayName.value_or(repo.name)},
        {"localPath", repo.localPath},
        {"remoteURL", text(remoteURL ? remoteURL : repo.remoteURL)},
        {"defaultBranch", repo.defaultBranch},
        {"trackingEnabled", repo.trackingEnabled},
        {"category", text(repo.category)},
        {"priority", rawValue(repo.priority)},
        {"aliases", texts(repo.aliases)},
    };
}

AgentJSON remoteJSON(const RemoteRepository& remote)
{
    return AgentJSON::Object{
        {"id", remote.id},
        {"accountId", remote.accountID},
        {"fullName", remote.fullName},
        {"htmlURL", remote.htmlURL},
        {"isPrivate", remote.isPrivate},
        {"isArchived", remote.isArchived},
        {"defaultBranch", remote.defaultBranch},
        {"language", text(remote.language)},
        {"description", text(remote.description)},
    };
}

// Both ids may be null, since either side of a sync state can be missing.
AgentJSON syncJSON(const SyncState& state)
{
    return AgentJSON::Object{
        {"repoId", text(state.repoID)},     {"remoteRepoId", text(state.remoteRepoID)},
        {"status", rawValue(state.status)}, {"localAhead", state.localAhead},
        {"localBehind", state.localBehind}, {"hasUpstream", state.hasUpstream},
    };
}

// The confidence is null unless the proposal has one. The key list has no token field.
AgentJSON proposalJSON(const PendingProposal& proposal)
{
    AgentJSON::Object row{
        {"id", proposal.id},
        {"kind", rawValue(proposal.kind)},
        {"title", proposal.title},
        {"summary", proposal.summary},
        {"status", rawValue(proposal.status)},
        {"confidence", AgentJSON()},
        {"evidence", texts(proposal.evidence)},
    };
    // Set apart from the list above: GCC 12 sees a moved-from text in a conditional temporary there.
    if (proposal.confidence)
        row["confidence"] = *proposal.confidence;
    // The row is returned with all seven keys, the confidence among them.
    return row;
}

// Each line becomes one object in `lines`, in the summary's order.
AgentJSON todaySummaryJSON(const TodaySummary& summary)
{
    const auto line = [](const RepoTodayLine& l) -> AgentJSON {
        return AgentJSON::Object{
            {"repoId", l.repoID},
            {"name", l.name},
            {"branch", l.branch},
            {"commitsToday", l.commitsToday},
            {"ahead", l.ahead},
            {"behind", l.behind},
            {"estimatedSeconds", l.estimatedSeconds},
            {"statuses", statusList(l.statuses)},
        };
    };
    return AgentJSON::Object{
        {"dateKey", summary.dateKey},
        {"activeProjects", summary.activeProjects},
        {"totalCommits", summary.totalCommits},
        {"needsPushCount", summary.needsPushCount},
        {"needsCommitCount", summary.needsCommitCount},
        {"behindCount", summary.behindCount},
        {"modifiedFiles", summary.modifiedFiles},
        {"stagedFiles", summary.stagedFiles},
        {"lines", rows(summary.lines, line)},
    };
}

// `perDay` keeps the summary's order of days. The most and least active repositories are null when
// the summary has none.
AgentJSON weeklySummaryJSON(const WeeklySummary& summary)
{
    const auto day = [](const DayBreakdown& d) -> AgentJSON {
        return AgentJSON::Object{
            {"dateKey", d.dateKey},         {"weekday", d.weekday}, {"projectCount", d.projectCount},
            {"commitCount", d.commitCount}, {"seconds", d.seconds},
        };
    };
    return AgentJSON::Object{
        {"weekKey", summary.weekKey},
        {"activeRepos", summary.activeRepos},
        {"totalCommits", summary.totalCommits},
        {"totalSeconds", summary.totalSeconds},
        {"mostActive", text(summary.mostActive)},
        {"mostNeglected", text(summary.mostNeglected)},
        {"perDay", rows(summary.perDay, day)},
    };
}

// `at` goes through isoTime, so a time that cannot be written as ISO text is null.
AgentJSON auditJSON(const AuditLogEntry& entry)
{
    return AgentJSON::Object{
        {"id", entry.id},
        {"at", isoTime(entry.at)},
        {"actor", entry.actor},
        {"tool", entry.tool},
        {"argsSummary", entry.argsSummary},
        {"status", entry.status},
        {"detail", text(entry.detail)},
        {"proposalId", text(entry.proposalId)},
    };
}

// `isDirty` is computed here as files.total() > 0; it is not a stored flag.
AgentJSON snapshotJSON(const RepoSnapshot& snapshot)
{
    return AgentJSON::Object{
        {"branch", snapshot.branch},
        {"remoteURL", text(snapshot.remoteURL)},
        {"ahead", snapshot.ahead},
        {"behind", snapshot.behind},
        {"commitsToday", snapshot.commitsToday},
        {"isDirty", snapshot.files.total() > 0},
        {"modified", snapshot.files.modified},
        {"staged", snapshot.files.staged},
        {"untracked", snapshot.files.untracked},
        {"lastCommitSha", text(snapshot.lastCommitSha)},
        {"lastCommitMessage", text(snapshot.lastCommitMessage)},
        {"error", text(snapshot.error)},
    };
}

// The confidence is written as a number, never null, unlike proposalJSON's.
AgentJSON mappingJSON(const RepositoryMapping& mapping)
{
    return AgentJSON::Object{
        {"id", mapping.id},
        {"localRepoId", text(mapping.localRepoID)},
        {"remoteRepoId", text(mapping.remoteRepoID)},
        {"kind", rawValue(mapping.kind)},
        {"confidence", mapping.confidence},
        {"confirmedByUser", mapping.confirmedByUser},
    };
}

// `syncStatus` is null when the row has none.
AgentJSON activityRowJSON(const ActivityRow& row)
{
    return AgentJSON::Object{
        {"repoId", row.repoID},
        {"name", row.name},
        {"branch", row.branch},
        {"localPath", row.localPath},
        {"lastActivityAt", isoTime(row.lastActivityAt)},
        {"lastWorkingTreeChangeAt", isoTime(row.lastWorkingTreeChangeAt)},
        {"commitsToday", row.commitsToday},
        {"estimatedSecondsToday", row.estimatedSecondsToday},
        {"workedToday", row.workedToday},
        {"ahead", row.ahead},
        {"behind", row.behind},
        {"hasRemote", row.hasRemote},
        {"hasUpstream", row.hasUpstream},
        // Spelled with a lower-case "rl" here alone; agents already read this key.
        {"remoteUrl", text(row.remoteURL)},
        {"statuses", statusList(row.statuses)},
        {"syncStatus", row.syncStatus ? AgentJSON(rawValue(*row.syncStatus)) : AgentJSON()},
    };
}

// The path is always present; the other clues are null when they were not found.
AgentJSON matchJSON(const LocalProjectMatch& match)
{
    return AgentJSON::Object{
        {"path", match.path},
        {"remoteOwnerRepo", text(match.remoteOwnerRepo)},
        {"pkgName", text(match.pkgName)},
        {"readmeTitle", text(match.readmeTitle)},
        {"recentShas", texts(match.recentShas)},
        {"confidence", match.confidence},
        {"evidence", texts(match.evidence)},
    };
}

} // namespace AgentRows
