/*
 * Scores a local folder against a remote repository by climbing a fixed ladder of evidence. The
 * ladder runs from an exact origin match, to the origin's repository name, to an identical folder
 * or package name, to loose similarity of folder, package and README title. Names are compared
 * after lower-casing and composing, and loose similarity keeps only the runs of letters and
 * numbers. candidates scores every match, keeps the best score per path and orders the survivors
 * by confidence, then by path in code-point order.
 */
#include "MappingConfidenceEngine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A stretch of letters and numbers; `characters` counts the base characters, not the combining
// marks that ride on them, nor the UTF-16 units.
struct Run {
    QString text;
    qsizetype characters = 0;
};

bool isMark(char32_t cp)
{
    const QChar::Category c = QChar::category(cp);
    return c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing;
}

// The runs of letters and numbers of already lower-cased text. A combining mark stays with the
// letter before it (an "e" with a separate acute accent is one letter), and goes with a dropped one.
QList<Run> letterNumberRuns(const QString& lowered)
{
    QList<Run> runs;
    Run current;
    // Whether the last base character was kept; each mark takes that answer, so a mark before any
    // base character is dropped.
    bool baseKept = false;
    for (qsizetype i = 0; i < lowered.size();) {
        const qsizetype start = i;
        char32_t cp = lowered.at(i++).unicode();
        // A surrogate pair is joined so a letter above U+FFFF is classified as one code point; a
        // lone surrogate is no letter or number and ends the run.
        if (QChar::isHighSurrogate(cp) && i < lowered.size() && lowered.at(i).isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), lowered.at(i++).unicode());
        const bool mark = isMark(cp);
        // Example: "cafe" followed by a separate acute accent and then "!" keeps "cafe" plus the
        // accent as one run with characters 4, and the "!" closes the run.
        const bool kept = mark ? baseKept : QChar::isLetterOrNumber(cp);
        if (!mark)
            baseKept = kept;
        if (kept) {
            // Copies the original UTF-16 units from start to i, so a surrogate pair is never
            // split.
            current.text += QStringView(lowered).mid(start, i - start);
            if (!mark)
                ++current.characters;
        } else if (!current.text.isEmpty()) {
            // std::exchange hands the finished run over and leaves an empty Run for the next one.
            runs.append(std::exchange(current, Run{}));
        }
    }
    if (!current.text.isEmpty())
        runs.append(std::move(current));
    return runs;
}

// Lower-cased and composed: the file system may hand out a name with its accents as combining
// marks, and such a name is the same name as the composed one.
QString lowered(const QString& s)
{
    return s.toLower().normalized(QString::NormalizationForm_C);
}

// The last component of a folder path; trailing slashes do not count as one.
QString pathTail(const QString& path)
{
    // Trims trailing slashes but keeps one, so "/a/b//" becomes "/a/b" and gives "b", while "/"
    // and "///" give "/"; a path with no slash is returned whole.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const QStringView trimmed = QStringView(path).left(end);
    if (trimmed == u"/")
        return path.left(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

std::u32string codePoints(const QString& s)
{
    // Code points, not UTF-16 units, are compared: UTF-16 order would put characters above U+FFFF
    // before those from U+E000 to U+FFFF.
    const QList<uint> ucs4 = s.toUcs4();
    return std::u32string(ucs4.cbegin(), ucs4.cend());
}

} // namespace

QString MappingConfidenceEngine::normalize(const QString& s)
{
    // Runs are joined with nothing between them, so "My-Repo_2" becomes "myrepo2".
    QString result;
    for (const Run& run : letterNumberRuns(lowered(s)))
        result += run.text;
    return result;
}

bool MappingConfidenceEngine::similar(const QString& a, const QString& b)
{
    // Equal raw strings match, even two empty ones; otherwise a side with no letters or numbers
    // matches nothing.
    if (a == b)
        return true;
    const QString na = normalize(a);
    const QString nb = normalize(b);
    if (na.isEmpty() || nb.isEmpty())
        return false;
    // Containment either way, so "app" and "my-app-2" are similar through "myapp2".
    return na == nb || na.contains(nb) || nb.contains(na);
}

QStringList MappingConfidenceEngine::tokens(const QString& s)
{
    QStringList result;
    for (const Run& run : letterNumberRuns(lowered(s)))
        if (run.characters >= 3)
            result.append(run.text);
    return result;
}

bool MappingConfidenceEngine::titleSimilar(const std::optional<QString>& title, const RemoteRepository& remote)
{
    if (!title)
        return false;
    const QString loweredTitle = lowered(*title);
    if (loweredTitle.isEmpty())
        return false;
    if (loweredTitle.contains(lowered(remote.name)))
        return true;
    if (!remote.description || lowered(*remote.description).isEmpty())
        return false;
    const QStringList titleTokens = tokens(*title);
    const QStringList descriptionTokens = tokens(*remote.description);
    // A single title token of three or more characters that also appears in the description is
    // enough.
    const QSet<QString> described(descriptionTokens.cbegin(), descriptionTokens.cend());
    return std::any_of(titleTokens.cbegin(), titleTokens.cend(),
                       [&](const QString& t) { return described.contains(t); });
}

MappingScore MappingConfidenceEngine::score(const RemoteRepository& remote, const LocalProjectMatch& local)
{
    const QString name = lowered(remote.name);
    const QString full = lowered(remote.owner + QLatin1Char('/') + remote.name);
    const QString folder = lowered(pathTail(local.path));

    if (local.remoteOwnerRepo) {
        const QString origin = lowered(*local.remoteOwnerRepo);
        if (origin == full)
            return {100, {QStringLiteral("git remote origin matches %1/%2 exactly").arg(remote.owner, remote.name)}};
        const QStringList pieces = origin.split(u'/', Qt::SkipEmptyParts);
        // Origin "Other/Tool" against remote "me/tool": the full strings differ, the last piece
        // "tool" equals the name, so 80.
        if (!pieces.isEmpty() && pieces.last() == name)
            return {80, {QStringLiteral("origin repo name matches (%1) but owner differs").arg(remote.name)}};
    }

    // With no package name pkg stays empty and compares unequal to any name, so only the folder
    // can match.
    const std::optional<QString> pkg = local.pkgName ? std::optional(lowered(*local.pkgName)) : std::nullopt;
    // Both outcomes of an exact name match sit at 90 or 80; the README title only changes the
    // evidence line.
    if (folder == name || pkg == name) {
        if (!local.recentShas.isEmpty())
            return {90, {QStringLiteral("repo name identical (%1) with local commit history").arg(remote.name)}};
        if (titleSimilar(local.readmeTitle, remote))
            return {80, {QStringLiteral("repo name identical and README title aligns with remote")}};
        return {80, {QStringLiteral("repo name identical (%1)").arg(remote.name)}};
    }

    const bool folderSimilar = similar(folder, name);
    // 70 needs a package name and both it and the folder to resemble the name; failing that the
    // README gives 60, the folder alone 40.
    if (pkg && folderSimilar && similar(*pkg, name))
        return {70, {QStringLiteral("folder and package name both resemble %1").arg(remote.name)}};
    if (titleSimilar(local.readmeTitle, remote))
        return {60, {QStringLiteral("README/description metadata resemble %1").arg(remote.name)}};
    if (folderSimilar)
        return {40, {QStringLiteral("folder name loosely resembles %1").arg(remote.name)}};
    return {};
}

QList<MappingCandidate> MappingConfidenceEngine::candidates(const RemoteRepository& remote,
                                                            const QList<LocalProjectMatch>& matches)
{
    QHash<QString, MappingScore> bestByPath;
    for (const LocalProjectMatch& match : matches) {
        MappingScore s = score(remote, match);
        if (s.confidence <= 0)
            continue;
        const auto it = bestByPath.find(match.path);
        // A path seen twice keeps its higher score; on a tie the first one stays, as the
        // comparison is strict.
        if (it == bestByPath.end())
            bestByPath.insert(match.path, std::move(s));
        else if (s.confidence > it->confidence)
            *it = std::move(s);
    }

    struct Keyed {
        std::u32string pathKey;
        MappingCandidate candidate;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(bestByPath.size());
    // Each path is turned into code points once here rather than on every comparison.
    for (auto it = bestByPath.cbegin(); it != bestByPath.cend(); ++it)
        keyed.push_back({codePoints(it.key()), {remote.id, it.key(), it->confidence, it->evidence}});
    // The hash holds each path once, so confidence then path is a total order: the hash's
    // iteration order never reaches the result.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.candidate.confidence != b.candidate.confidence)
            return a.candidate.confidence > b.candidate.confidence;
        return a.pathKey < b.pathKey;
    });

    QList<MappingCandidate> result;
    result.reserve(qsizetype(keyed.size()));
    for (Keyed& k : keyed)
        result.append(std::move(k.candidate));
    return result;
}
