#include "GitParsing.h"

#include "Util/IsoDate.h"

#include <charconv>
#include <string>

namespace GitParsing {

namespace {

// An optional sign, then digits only, within the signed 64-bit range.
std::optional<qint64> strictInteger(QStringView text)
{
    std::string ascii;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        if (text[0] == u'-')
            ascii.push_back('-');
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

bool twoDigits(QStringView text, int& out)
{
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
        const QChar separator = line.contains(QChar(u'\0')) ? QChar(u'\0') : QChar(u'|');
        const QStringList parts = splitFirst(line.toString(), separator, 6);
        if (parts.size() != 6 || parts[0].isEmpty())
            continue;
        CommitRecord c;
        c.repoID = repoID;
        c.sha = parts[0];
        c.shortSha = parts[1];
        c.authorName = parts[2];
        c.authorEmail = parts[3];
        c.committedAt = parseISODate(parts[4]).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        c.message = parts[5];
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
        if (x != u' ' && x != u'?')
            ++counts.staged;
        if (y == u'M' || y == u'T')
            ++counts.modified;
        if (x == u'D' || y == u'D')
            ++counts.deleted;
        if (x == u'R' || x == u'C' || y == u'R' || y == u'C')
            ++counts.renamed;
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
        offsetSeconds = (hours * 3600 + minutes * 60) * (s[s.size() - 6] == u'-' ? -1 : 1);
        body = s.chopped(6);
    } else {
        return std::nullopt;
    }
    const QByteArray utc = (body + u'Z').toLatin1();
    const auto date = IsoDate::parse(std::string_view(utc.constData(), static_cast<std::size_t>(utc.size())), true);
    if (!date)
        return std::nullopt;
    // A date our files cannot hold counts as no date, like any other the parser cannot use.
    return IsoDate::writable(date->addSecs(-offsetSeconds));
}

} // namespace GitParsing
