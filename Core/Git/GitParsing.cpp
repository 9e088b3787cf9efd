/*
 * Turns the text that git commands print into values: commit records, ahead and behind counts,
 * porcelain status counts, porcelain v2 status rewritten as v1 lines, tracking text and ISO dates.
 * splitFirst() and nonEmptyLines() do the splitting for several of the parsers, and
 * strictInteger() checks every count they read. No function keeps any state. A malformed part is
 * skipped or yields zero or none.
 */
#include "GitParsing.h"

#include "Util/CappedText.h"
#include "Util/IsoDate.h"

#include <charconv>
#include <string>

namespace GitParsing {

namespace {

// An optional sign, then digits only, within the signed 64-bit range.
std::optional<qint64> strictInteger(QStringView text)
{
    // Builds an ASCII copy because from_chars takes char pointers.
    std::string ascii;
    // A "+" is dropped because from_chars would reject it, and a "-" is kept: "+5" gives 5, and
    // "-" alone leaves nothing, so it gives none.
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        if (text[0] == u'-')
            ascii.push_back('-');
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Only ASCII digits pass, so "1.5" and " 3" give none.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    qint64 value = 0;
    // Out of range, such as "9223372036854775808", gives none; "-9223372036854775808" still fits.
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

bool twoDigits(QStringView text, int& out)
{
    // Exactly two ASCII digits are needed: "07" gives 7.
    if (text.size() != 2 || text[0] < u'0' || text[0] > u'9' || text[1] < u'0' || text[1] > u'9')
        return false;
    out = (text[0].unicode() - '0') * 10 + (text[1].unicode() - '0');
    return true;
}

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QList<QStringView> nonEmptyLines(const QString& text)
{
    QList<QStringView> lines;
    // Blank lines are dropped, but a "\r" before the line feed stays in its line.
    for (QStringView line : QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts))
        lines.append(line);
    return lines;
}

QStringList splitFirst(const QString& text, QChar separator, int maxParts)
{
    if (maxParts < 2)
        return {text};
    QStringList parts;
    qsizetype start = 0;
    // Stops after maxParts - 1 cuts: "a|b|c" with 2 gives "a" and "b|c"; with fewer separators
    // there are fewer parts.
    for (qsizetype i = 0; i < text.size() && parts.size() < maxParts - 1; ++i) {
        if (text[i] == separator) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

QList<CommitRecord> commits(const QString& logOutput, const QString& repoID, const QString& branch)
{
    QList<CommitRecord> records;
    for (QStringView line : nonEmptyLines(logOutput)) {
        // A NUL anywhere in the line selects the NUL format; otherwise "|" is the separator.
        const QChar separator = line.contains(QChar(u'\0')) ? QChar(u'\0') : QChar(u'|');
        const QStringList parts = splitFirst(line.toString(), separator, 6);
        // Lines without six parts, or without a sha, are skipped; extra separators stay in the
        // subject because only the first five are cut.
        if (parts.size() != 6 || parts[0].isEmpty())
            continue;
        CommitRecord c;
        c.repoID = repoID;
        c.sha = parts[0];
        c.shortSha = parts[1];
        c.authorName = CappedText::capped(parts[2], commitFieldLimit);
        c.authorEmail = CappedText::capped(parts[3], commitFieldLimit);
        // An unreadable date becomes the epoch in UTC instead of dropping the commit.
        c.committedAt = parseISODate(parts[4]).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        c.message = CappedText::capped(parts[5], commitFieldLimit);
        c.branch = branch;
        records.append(std::move(c));
    }
    return records;
}

AheadBehind aheadBehind(const QString& output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return {};
    QList<QStringView> pieces;
    qsizetype start = -1;
    // The loop runs one index past the end so the last token is closed; runs of blanks and tabs
    // count as one cut, so "3\t5" gives "3" and "5".
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        const bool cut = i == trimmed.size() || isBlankOrTab(trimmed[i]);
        if (cut && start >= 0) {
            pieces.append(QStringView(trimmed).mid(start, i - start));
            start = -1;
        } else if (!cut && start < 0) {
            start = i;
        }
    }
    if (pieces.size() < 2)
        return {};
    const auto left = strictInteger(pieces[0]);
    const auto right = strictInteger(pieces[1]);
    if (!left || !right)
        return {};
    // Right is ahead and left is behind: "3\t5" gives ahead 5, behind 3; any further pieces are
    // ignored.
    return {*right, *left};
}

GitFileCounts fileCounts(const QString& porcelain, bool ignoreUntracked)
{
    GitFileCounts counts;
    for (QStringView line : nonEmptyLines(porcelain)) {
        if (line.size() < 2)
            continue;
        const QChar x = line[0];
        const QChar y = line[1];
        if (x == u'?' && y == u'?') {
            if (!ignoreUntracked)
                ++counts.untracked;
            continue;
        }
        if (x == u'!' && y == u'!')
            continue;
        // Any index letter other than a blank counts as staged, an unmerged "UU" included.
        if (x != u' ' && x != u'?')
            ++counts.staged;
        if (y == u'M' || y == u'T')
            ++counts.modified;
        // One line can count several times: "RM" counts as staged, modified and renamed.
        if (x == u'D' || y == u'D')
            ++counts.deleted;
        if (x == u'R' || x == u'C' || y == u'R' || y == u'C')
            ++counts.renamed;
    }
    return counts;
}

QString porcelainV1Path(const QString& path)
{
    // Decided in a first pass; a path with nothing to escape is returned unchanged, and non-ASCII
    // characters are never quoted.
    bool quote = false;
    for (QChar c : path)
        quote = quote || c == u' ' || c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    if (!quote)
        return path;
    QString out = QStringLiteral("\"");
    for (QChar c : path) {
        const char16_t u = c.unicode();
        // Indexed by code minus 7: 7 gives "\a", 9 gives "\t", 13 gives "\r".
        static const char letters[] = "abtnvfr";
        if (u == u'"' || u == u'\\') {
            out += u'\\';
            out += c;
        } else if (u >= 7 && u <= 13) {
            out += u'\\';
            out += QLatin1Char(letters[u - 7]);
        } else if (u < 0x20 || u == 0x7f) {
            // Other control characters become three octal digits: 0x1b gives "\033", and 0x7f
            // gives "\177".
            out += QStringLiteral("\\%1").arg(int(u), 3, 8, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

BranchStatus branchStatus(const QString& output)
{
    BranchStatus status;
    const QList<QStringView> records = QStringView(output).split(u'\0', Qt::SkipEmptyParts);
    // In v2 a "." marks an unchanged side where v1 prints a blank: ".M" becomes " M".
    const auto xy = [](QStringView field) {
        QString letters = field.left(2).toString();
        letters.replace(u'.', u' ');
        return letters;
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString record = records[i].toString();
        if (record.startsWith(QLatin1String("# "))) {
            // "# branch.ab +2 -1" gives the key "branch.ab" and the value "+2 -1".
            const QStringList parts = splitFirst(record.mid(2), u' ', 2);
            if (parts.size() != 2)
                continue;
            if (parts[0] == QLatin1String("branch.oid")) {
                status.oid = parts[1];
            } else if (parts[0] == QLatin1String("branch.head")) {
                status.head = parts[1];
            } else if (parts[0] == QLatin1String("branch.upstream")) {
                status.upstream = parts[1];
            } else if (parts[0] == QLatin1String("branch.ab")) {
                const QStringList counts = parts[1].split(u' ');
                // The ahead count needs a "+" and the behind count a "-"; "+2 -1" gives 2 and 1,
                // and any other shape leaves aheadBehind unset.
                const auto ahead = counts.size() == 2 && counts[0].startsWith(u'+')
                                       ? strictInteger(QStringView(counts[0]).mid(1))
                                       : std::nullopt;
                const auto behind = counts.size() == 2 && counts[1].startsWith(u'-')
                                        ? strictInteger(QStringView(counts[1]).mid(1))
                                        : std::nullopt;
                if (ahead && behind)
                    status.aheadBehind = AheadBehind{*ahead, *behind};
            }
            continue;
        }
        QString line;
        if (record.startsWith(QLatin1String("1 "))) {
            // Eight fields come before the path, so cutting at eight spaces keeps a path with
            // blanks whole.
            const QStringList f = splitFirst(record, u' ', 9);
            if (f.size() == 9)
                line = xy(f[1]) + u' ' + porcelainV1Path(f[8]);
        } else if (record.startsWith(QLatin1String("2 "))) {
            // The original path follows as a record of its own.
            const QStringList f = splitFirst(record, u' ', 10);
            // The next record is taken as the original path and consumed even when the fields fall
            // short, so it is never read as an entry.
            const QString original = i + 1 < records.size() ? records[++i].toString() : QString();
            if (f.size() == 10)
                line = xy(f[1]) + u' ' + porcelainV1Path(original) + QStringLiteral(" -> ") + porcelainV1Path(f[9]);
        } else if (record.startsWith(QLatin1String("u "))) {
            const QStringList f = splitFirst(record, u' ', 11);
            if (f.size() == 11)
                line = xy(f[1]) + u' ' + porcelainV1Path(f[10]);
        } else if (record.startsWith(QLatin1String("? "))) {
            line = QStringLiteral("?? ") + porcelainV1Path(record.mid(2));
        } else if (record.startsWith(QLatin1String("! "))) {
            line = QStringLiteral("!! ") + porcelainV1Path(record.mid(2));
        }
        // Records of an unknown kind add no line.
        if (!line.isEmpty())
            status.porcelainV1 += line + u'\n';
    }
    return status;
}

AheadBehind trackCounts(const QString& text)
{
    AheadBehind counts;
    // "ahead 2, behind 1" splits into two words each; "gone" has one word and is skipped, which
    // leaves zeros.
    for (const QString& part : text.split(QLatin1String(", "), Qt::SkipEmptyParts)) {
        const QStringList words = part.split(u' ');
        if (words.size() != 2)
            continue;
        const auto n = strictInteger(words[1]);
        if (n && words[0] == QLatin1String("ahead"))
            counts.ahead = *n;
        else if (n && words[0] == QLatin1String("behind"))
            counts.behind = *n;
    }
    return counts;
}

std::optional<QDateTime> parseISODate(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // Read the local date-time as if it were UTC, then take the zone's offset back off.
    QString body;
    qint64 offsetSeconds = 0;
    if (s.endsWith(u'Z')) {
        body = s.chopped(1);
    } else if (s.size() > 6 && (s[s.size() - 6] == u'+' || s[s.size() - 6] == u'-') && s[s.size() - 3] == u':') {
        int hours = 0;
        int minutes = 0;
        if (!twoDigits(QStringView(s).sliced(s.size() - 5, 2), hours) ||
            !twoDigits(QStringView(s).sliced(s.size() - 2, 2), minutes) || hours > 23 || minutes > 59)
            return std::nullopt;
        // Worked example: "-05:30" gives (5*3600 + 30*60) * -1 = -19800 seconds.
        offsetSeconds = (hours * 3600 + minutes * 60) * (s[s.size() - 6] == u'-' ? -1 : 1);
        body = s.chopped(6);
    } else {
        return std::nullopt;
    }
    // The remaining local time is parsed as UTC; subtracting the offset then turns 10:00 at +02:00
    // into 08:00 UTC.
    const QByteArray utc = (body + u'Z').toLatin1();
    const auto date = IsoDate::parse(std::string_view(utc.constData(), static_cast<std::size_t>(utc.size())), true);
    if (!date)
        return std::nullopt;
    // A date our files cannot hold counts as no date, like any other the parser cannot use.
    return IsoDate::writable(date->addSecs(-offsetSeconds));
}

} // namespace GitParsing
