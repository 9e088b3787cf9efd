#include "GitRemoteURL.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// git's is_urlschemechar(): a letter or digit, and after the first character "+", "-" or ".".
bool isSchemeCharacter(QChar c, bool first)
{
    const bool alphanumeric = c.unicode() < 0x80 && c.isLetterOrNumber();
    const bool special = c == u'+' || c == u'-' || c == u'.';
    return alphanumeric || (!first && special);
}

// How many characters at the start of `url` git reads as a scheme (or a helper's name).
qsizetype schemeLength(QStringView url)
{
    qsizetype end = 0;
    while (end < url.size() && isSchemeCharacter(url[end], end == 0))
        ++end;
    return end;
}

// Every "%XX" of `text` that names a byte other than NUL decoded, the bytes read as UTF-8 (git's
// url_decode_internal()).
QString percentDecoded(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(bytes[i + 2]))) {
            const int value = bytes.mid(i + 1, 2).toInt(nullptr, 16);
            if (value > 0) {
                out.append(char(value));
                i += 2;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    return QString::fromUtf8(out);
}

// git's url_decode(): everything after the scheme's colon.
QString gitDecoded(const QString& url)
{
    const qsizetype colon = std::max<qsizetype>(url.indexOf(QLatin1Char(':')), 0);
    return url.left(colon) + percentDecoded(url.mid(colon));
}

bool isCurlScheme(const QString& scheme)
{
    for (const char* name : {"http", "https", "ftp", "ftps"})
        if (scheme.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool keepsLoginName(const QString& scheme)
{
    for (const char* name : {"ssh", "git+ssh", "ssh+git"})
        if (scheme.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// git's check of a port: strtol() reads the whole rest, and the number is 0 to 65535.
bool isPort(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[ \\t\\n\\v\\f\\r]*([+-]?)0*([0-9]{1,6})$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    const int value = m.captured(2).toInt();
    return m.captured(1) == QLatin1String("-") ? value == 0 : value < 65536;
}

// git's host_end() without removing brackets: where the host of `text`, starting at `from`, may
// end at the earliest (past a "[...]" part at its start or after an "@").
qsizetype hostEnd(const QString& text, qsizetype from)
{
    qsizetype start = text.indexOf(QLatin1String("@["), from);
    start = start >= 0 ? start + 1 : from;
    if (start < text.size() && text[start] == u'[') {
        const qsizetype close = text.indexOf(QLatin1Char(']'), start + 1);
        if (close >= 0)
            return close + 1;
    }
    return from;
}

struct HostAndPort {
    QString host;
    QString port;
};

// git's get_host_and_port() followed by get_port(), as the ssh transport applies them.
HostAndPort sshHostAndPort(const QString& text, bool legacyPort)
{
    QString host = text;
    QString tail = text;
    qsizetype start = text.indexOf(QLatin1String("@["));
    start = start >= 0 ? start + 1 : 0;
    bool bracketed = false;
    if (start < text.size() && text[start] == u'[') {
        const qsizetype close = text.indexOf(QLatin1Char(']'), start + 1);
        if (close >= 0) {
            host = text.left(start) + text.mid(start + 1, close - start - 1);
            tail = text.mid(close + 1);
            bracketed = true;
        }
    }
    HostAndPort out{host, {}};
    const qsizetype colon = tail.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString after = tail.mid(colon + 1);
        if (isPort(after)) {
            out.port = after;
            if (!bracketed)
                out.host = tail.left(colon);
        } else if (after.isEmpty() && !bracketed) {
            out.host = tail.left(colon);
        }
    }
    if (out.port.isEmpty() && legacyPort) {
        const qsizetype p = out.host.indexOf(QLatin1Char(':'));
        if (p >= 0 && isPort(out.host.mid(p + 1))) {
            out.port = out.host.mid(p + 1);
            out.host = out.host.left(p);
        }
    }
    return out;
}

QString withoutBrackets(const QString& host)
{
    return host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) ? host.mid(1, host.size() - 2) : host;
}

QString shownHost(const QString& host)
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

bool isASCII(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

QString maskedQuery(const QString& query)
{
    QStringList pieces = query.split(QLatin1Char('&'));
    for (QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals >= 0)
            piece = piece.left(equals + 1) + (equals + 1 < piece.size() ? GitRemoteURL::mask : QString());
        else if (!piece.isEmpty())
            piece = GitRemoteURL::mask;
    }
    return pieces.join(QLatin1Char('&'));
}

// git's transport_anonymize_url(): the scheme and what follows the first "@", where that "@"
// stands before any "/" of a URL with a scheme, or before a ":" of an scp-like address.
QString gitShortened(const QString& url)
{
    const qsizetype at = url.indexOf(QLatin1Char('@'));
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    if (at < 0 || colon < 0 || (slash >= 0 && slash < colon))
        return url;
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url.indexOf(QLatin1Char(':'), at + 1) < 0 ? url : url.mid(at + 1);
    for (qsizetype i = 0; i < scheme; ++i) {
        const QChar c = url[i];
        if (!(c == u'+' || c == u'.' || c == u'-' || (c.unicode() < 0x80 && c.isLetterOrNumber())))
            return url;
    }
    const qsizetype firstSlash = url.indexOf(QLatin1Char('/'), scheme + 3);
    if (firstSlash >= 0 && firstSlash < at)
        return url;
    return url.left(scheme + 3) + url.mid(at + 1);
}

struct CurlURLDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlPart {
    QString text;
    bool present = false;
};

CurlPart curlPart(CURLU* handle, CURLUPart part)
{
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || !value)
        return {};
    CurlPart out{QString::fromUtf8(value), true};
    curl_free(value);
    return out;
}

} // namespace

bool GitRemoteURL::isGitsOwnTransport() const
{
    for (const char* name : {"file", "ssh", "git", "http", "https", "ftp", "ftps"})
        if (m_transport == QLatin1String(name))
            return true;
    return false;
}

GitRemoteURL GitRemoteURL::parse(const QString& url)
{
    GitRemoteURL r;
    r.m_url = url;
    // Nothing is read of a URL past the bound: no remote git is worth asking about has one, and
    // every reading below is at least linear in it.
    if (isTooLong(url)) {
        r.m_form = Form::url;
        r.m_tooLong = true;
        r.m_problem = tooLongProblem();
        return r;
    }

    // "<helper>::<address>": git-remote-<helper> is given the address, which may name a helper of
    // its own. Read in one pass, each helper's name after the one before it.
    qsizetype start = 0;
    QStringList helpers;
    for (qsizetype scheme = schemeLength(url); scheme > 0 && QStringView(url).mid(start + scheme).startsWith(u"::");
         scheme = schemeLength(QStringView(url).mid(start))) {
        helpers.append(url.mid(start, scheme));
        start += scheme + 2;
    }
    if (!helpers.isEmpty()) {
        r = parse(url.mid(start));
        r.m_prefix = url.left(start);
        r.m_form = Form::helper;
        r.m_transport = helpers.first();
        r.m_localPath.clear();
        r.m_problem.clear();
        // git's own http(s) and ftp(s) helpers hand the address to libcurl; any other helper reads
        // it as it likes, and no host can be named for it.
        if (!std::all_of(helpers.cbegin(), helpers.cend(), isCurlScheme)) {
            r.m_host.clear();
            r.m_asciiHost.clear();
            r.m_port.clear();
        }
        return r;
    }

    const qsizetype scheme = schemeLength(url);
    const bool isURL = scheme > 0 && QStringView(url).mid(scheme).startsWith(u"://");
    const bool native = !isURL || url.startsWith(QLatin1String("file://")) || url.startsWith(QLatin1String("git://")) ||
                        url.startsWith(QLatin1String("ssh://")) || url.startsWith(QLatin1String("git+ssh://")) ||
                        url.startsWith(QLatin1String("ssh+git://"));

    if (native)
        r.readWithGitsOwnRules(scheme);
    else
        r.readAsHelperURL(scheme);

    // The name a resolver is asked for: git's libcurl and the system's resolver take a name outside
    // ASCII in its IDNA form, which Qt computes by the same (UTS #46) rules.
    if (!r.m_host.isEmpty())
        r.m_asciiHost = isASCII(r.m_host) ? r.m_host : QString::fromLatin1(QUrl::toAce(r.m_host));
    return r;
}

void GitRemoteURL::readAsHelperURL(qsizetype scheme)
{
    const QString& url = m_url;
    const QString schemeName = url.left(scheme);
    // A scheme git has no transport of its own for: the helper of that name.
    m_form = Form::url;
    m_transport = schemeName;
    const qsizetype authority = scheme + 3;
    qsizetype authorityEnd = authority;
    while (authorityEnd < url.size() && url[authorityEnd] != u'/' && url[authorityEnd] != u'?' &&
           url[authorityEnd] != u'#')
        ++authorityEnd;
    qsizetype firstSlash = url.indexOf(QLatin1Char('/'), authority);
    if (firstSlash < 0)
        firstSlash = url.size();

    bool read = false;
    if (isCurlScheme(schemeName)) {
        const std::unique_ptr<CURLU, CurlURLDeleter> handle(curl_url());
        const QByteArray utf8 = url.toUtf8();
        const CURLUcode code = handle ? curl_url_set(handle.get(), CURLUPART_URL, utf8.constData(),
                                                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)
                                      : CURLUE_OUT_OF_MEMORY;
        if (code == CURLUE_OK) {
            read = true;
            m_host = withoutBrackets(curlPart(handle.get(), CURLUPART_HOST).text);
            m_port = curlPart(handle.get(), CURLUPART_PORT).text;
            const bool userInfo = curlPart(handle.get(), CURLUPART_USER).present ||
                                  curlPart(handle.get(), CURLUPART_PASSWORD).present ||
                                  curlPart(handle.get(), CURLUPART_OPTIONS).present;
            // libcurl ends the user information at the first "@" of the authority.
            const qsizetype at = url.indexOf(QLatin1Char('@'), authority);
            if (userInfo && at >= 0 && at < authorityEnd)
                m_userInfo = {authority, at + 1};
            m_rest = authorityEnd;
        } else {
            m_problem = QStringLiteral("libcurl cannot read it (") + QString::fromUtf8(curl_url_strerror(code)) +
                        QLatin1Char(')');
        }
    }
    if (!read) {
        // No reading git would connect by: the widest reading of where credentials could
        // stand, for display only (the last "@" before the first "/").
        const qsizetype at = QStringView(url).mid(authority, firstSlash - authority).lastIndexOf(u'@');
        if (at >= 0)
            m_userInfo = {authority, authority + at + 1};
        const qsizetype hostStart = m_userInfo.isEmpty() ? authority : m_userInfo.end;
        QString hostPort = url.mid(hostStart, firstSlash - hostStart);
        const qsizetype port = hostPort.startsWith(QLatin1Char('['))
                                   ? hostPort.indexOf(QLatin1Char(':'), hostPort.indexOf(QLatin1Char(']')))
                                   : hostPort.lastIndexOf(QLatin1Char(':'));
        if (port >= 0) {
            m_port = hostPort.mid(port + 1);
            hostPort = hostPort.left(port);
        }
        m_host = withoutBrackets(percentDecoded(hostPort));
    }
    const qsizetype pathStart = m_rest >= 0 ? m_rest : firstSlash;
    const qsizetype queryFrom = std::max(authorityEnd, m_userInfo.isEmpty() ? authority : m_userInfo.end);
    const qsizetype question = url.indexOf(QLatin1Char('?'), queryFrom);
    const qsizetype hash = url.indexOf(QLatin1Char('#'), queryFrom);
    if (question >= 0 && (hash < 0 || question < hash))
        m_query = {question + 1, hash < 0 ? url.size() : hash};
    // libcurl sends no fragment, and git appends its own paths inside it: what follows "#" is never
    // where git goes, so it is masked like a query rather than read as a host after an "@".
    if (hash >= 0)
        m_fragment = {hash + 1, url.size()};
    qsizetype pathEnd = url.size();
    if (question >= 0)
        pathEnd = std::min(pathEnd, question);
    if (hash >= 0)
        pathEnd = std::min(pathEnd, hash);
    m_path = pathStart < pathEnd ? url.mid(pathStart, pathEnd - pathStart) : QString();
}

void GitRemoteURL::readWithGitsOwnRules(qsizetype scheme)
{
    const QString& url = m_url;
    const bool isURL = scheme > 0 && QStringView(url).mid(scheme).startsWith(u"://");
    const QString schemeName = isURL ? url.left(scheme) : QString();
    // git's own transports: parse_connect_url() reads the URL percent-decoded.
    const QString decoded = isURL ? gitDecoded(url) : url;
    const qsizetype separatorAt = decoded.indexOf(QLatin1String("://"));
    if (separatorAt < 0) {
        const qsizetype colon = url.indexOf(QLatin1Char(':'));
        const qsizetype slash = url.indexOf(QLatin1Char('/'));
        if (colon < 0 || (slash >= 0 && slash < colon)) {
            m_form = Form::local;
            m_transport = QStringLiteral("file");
            m_localPath = url;
            return;
        }
        m_form = Form::scpLike;
        m_transport = QStringLiteral("ssh");
    } else {
        m_form = Form::url;
        const QString protocol = decoded.left(separatorAt);
        if (protocol == QLatin1String("file")) {
            m_form = Form::local;
            m_transport = QStringLiteral("file");
            const QString rest = decoded.mid(separatorAt + 3);
            // A host before the path is ignored by git: such a URL is not settled here.
            if (rest.startsWith(QLatin1Char('/')))
                m_localPath = rest;
            return;
        }
        if (protocol == QLatin1String("ssh") || protocol == QLatin1String("git+ssh") ||
            protocol == QLatin1String("ssh+git"))
            m_transport = QStringLiteral("ssh");
        else if (protocol == QLatin1String("git"))
            m_transport = QStringLiteral("git");
        else {
            m_transport = protocol;
            m_problem = QStringLiteral("git supports no protocol '") + protocol + QLatin1Char('\'');
        }
    }
    const bool scp = m_form == Form::scpLike;
    const qsizetype hostStart = scp ? 0 : separatorAt + 3;
    const QChar separator = scp ? u':' : u'/';
    const qsizetype pathAt = decoded.indexOf(separator, hostEnd(decoded, hostStart));
    if (pathAt < 0 && m_problem.isEmpty())
        m_problem = QStringLiteral("git finds no path in it");
    const QString hostAndPort = decoded.mid(hostStart, (pathAt < 0 ? decoded.size() : pathAt) - hostStart);
    const HostAndPort split = sshHostAndPort(hostAndPort, m_transport == QLatin1String("ssh"));
    // ssh takes the login name up to the last "@".
    const qsizetype at = split.host.lastIndexOf(QLatin1Char('@'));
    m_host = at >= 0 ? split.host.mid(at + 1) : split.host;
    m_login = at >= 0 ? split.host.left(at) : QString();
    m_port = split.port;
    m_path = pathAt < 0 ? QString() : decoded.mid(scp ? pathAt + 1 : pathAt);
    if (m_transport == QLatin1String("ssh") && split.host.startsWith(QLatin1Char('-')) && m_problem.isEmpty())
        m_problem = QStringLiteral("git blocks the host '") + split.host + QStringLiteral("' as an option");
    if (!scp) {
        // What may be a secret in the URL as written: the user information up to the last "@"
        // before the first "/", an ssh login name kept. (The scheme is never decoded.)
        const qsizetype authority = url.indexOf(QLatin1String("://")) + 3;
        qsizetype firstSlash = url.indexOf(QLatin1Char('/'), authority);
        if (firstSlash < 0)
            firstSlash = url.size();
        const qsizetype writtenAt = QStringView(url).mid(authority, firstSlash - authority).lastIndexOf(u'@');
        if (writtenAt >= 0) {
            m_userInfo = {authority, authority + writtenAt + 1};
            const QString userInfo = url.mid(authority, writtenAt);
            m_login = keepsLoginName(schemeName) ? userInfo.left(userInfo.indexOf(QLatin1Char(':'))) : QString();
        } else {
            m_login.clear();
        }
    }
}

bool GitRemoteURL::isTooLong(QStringView url)
{
    // A UTF-16 unit takes one to three bytes of UTF-8: most texts are settled without counting.
    if (url.size() > maxBytes)
        return true;
    if (url.size() * 3 <= maxBytes)
        return false;
    return url.toUtf8().size() > maxBytes;
}

QString GitRemoteURL::tooLongProblem()
{
    return QStringLiteral("it is longer than %1 bytes").arg(maxBytes);
}

QString GitRemoteURL::withoutSecrets() const
{
    // Any part of it could be a secret, and none of it was read.
    if (m_tooLong)
        return QStringLiteral("(a URL of more than %1 bytes, not read)").arg(maxBytes);
    QString out = m_url;
    // From the end, so that the earlier span keeps its place.
    if (!m_fragment.isEmpty())
        out.replace(m_fragment.start, m_fragment.end - m_fragment.start, mask);
    if (!m_query.isEmpty())
        out.replace(m_query.start, m_query.end - m_query.start,
                    maskedQuery(m_url.mid(m_query.start, m_query.end - m_query.start)));
    if (!m_userInfo.isEmpty())
        out.replace(m_userInfo.start, m_userInfo.end - m_userInfo.start,
                    m_login.isEmpty() ? QString() : m_login + QLatin1Char('@'));
    return m_prefix + out;
}

QString GitRemoteURL::reviewText() const
{
    if (m_tooLong || m_host.isEmpty() || !m_problem.isEmpty() || !isGitsOwnTransport())
        return withoutSecrets();
    const QString host = m_asciiHost.isEmpty() ? m_host : m_asciiHost;
    const QString login = m_login.isEmpty() ? QString() : m_login + QLatin1Char('@');
    QString out;
    if (m_form == Form::scpLike) {
        out = m_port.isEmpty()
                  ? login + shownHost(host) + QLatin1Char(':') + m_path
                  : QLatin1Char('[') + login + host + QLatin1Char(':') + m_port + QStringLiteral("]:") + m_path;
        // "file:/srv/a.git" reads as a URL of the local folder; git reads "<host>:<path>" and runs ssh.
        if (m_login.isEmpty() && m_port.isEmpty() && schemeLength(m_host) == m_host.size())
            out += QStringLiteral(" (ssh to the host ") + host + QLatin1Char(')');
    } else {
        const qsizetype scheme = schemeLength(m_url);
        out = m_url.left(scheme + 3) + login + shownHost(host) +
              (m_port.isEmpty() ? QString() : QLatin1Char(':') + m_port);
        if (m_rest >= 0) {
            // As written after the host, its query masked.
            QString rest = m_url.mid(m_rest);
            if (!m_fragment.isEmpty())
                rest.replace(m_fragment.start - m_rest, m_fragment.end - m_fragment.start, mask);
            if (!m_query.isEmpty())
                rest.replace(m_query.start - m_rest, m_query.end - m_query.start,
                             maskedQuery(m_url.mid(m_query.start, m_query.end - m_query.start)));
            out += rest;
        } else {
            out += m_path;
        }
    }
    if (!m_asciiHost.isEmpty() && m_asciiHost != m_host)
        out += QStringLiteral(" (") + m_host + QLatin1Char(')');
    return m_prefix + out;
}

QString GitRemoteURL::maskedIn(QString text) const
{
    // Where git names the URL: as written, by its own shortening (which drops everything up to the
    // first "@" before a "/": for "https://a?@b/x" that names host b where libcurl connected to a),
    // or up to its user information, as a credential prompt names it. Each mention is named as
    // withoutSecrets() names it, where it stands; the rest of git's words stays as git wrote them
    // (a query "a" is no reason to touch every "a" of the message).
    const QString full = m_prefix + m_url;
    QList<std::pair<QString, QString>> mentions{{full, withoutSecrets()}, {gitShortened(full), withoutSecrets()}};
    if (!m_userInfo.isEmpty())
        mentions.append(
            {m_prefix + m_url.left(m_userInfo.end),
             m_prefix + m_url.left(m_userInfo.start) + (m_login.isEmpty() ? QString() : m_login + QLatin1Char('@'))});
    std::sort(mentions.begin(), mentions.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto mention = std::find_if(mentions.cbegin(), mentions.cend(), [&](const auto& m) {
            return !m.first.isEmpty() && QStringView(text).mid(i).startsWith(m.first);
        });
        if (mention == mentions.cend()) {
            out += text.at(i++);
            continue;
        }
        out += mention->second;
        i += mention->first.size();
    }
    return out;
}
