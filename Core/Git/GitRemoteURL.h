#pragma once

#include <QString>

// A remote's URL read once, the way git reads it when it connects, so that what we check, store
// and show is where git goes:
// - the transport as git picks it: "<helper>::<address>" only at the very start starts the remote
//   helper git-remote-<helper>; "<scheme>://" names git's own ssh, git or file transport, else the
//   helper of that scheme (git's http(s) and ftp(s) helpers among them); with no "://", a colon
//   before any "/" is ssh's "[user@]host:path"; the rest is a path on this machine;
// - for git's http(s) and ftp(s) helpers, the host and port as libcurl reads them, for git hands
//   the URL to libcurl unchanged: the host ends at the first "/", "?" or "#", user information at
//   the first "@", percent escapes in the host are decoded, an IPv4 address is read in its
//   numeric forms too;
// - for ssh and git URLs, git's own reading: the whole URL percent-decoded first, the host ending
//   at the first "/" (past a bracketed part), ssh taking the login name up to the host's last "@".
// A URL longer than maxBytes is not read at all: it has only its problem(), and withoutSecrets()
// names it by its length. Reading takes time and memory in proportion to the URL, whatever it holds.
// Pure; any thread.
class GitRemoteURL {
public:
    enum class Form {
        local,   // a path or a file:// URL: git's local transport
        scpLike, // [user@]host:path, through ssh
        url,     // <scheme>://...
        helper,  // <helper>::<address>
    };

    static GitRemoteURL parse(const QString& url);

    // The longest URL read, in bytes of UTF-8. Callers reading one from git read at most a few
    // bytes more (see readLimit), so that a longer one never reaches memory whole.
    static constexpr qsizetype maxBytes = 4096;
    // What a read of one URL keeps at most: a URL cut there is still longer than maxBytes.
    static constexpr qsizetype readLimit = maxBytes + 8;
    static bool isTooLong(QStringView url);
    // Why a URL past maxBytes is not read ("it is longer than 4096 bytes").
    static QString tooLongProblem();
    bool tooLong() const { return m_tooLong; }

    // Whether git reaches it through the local transport.
    bool isLocal() const { return m_form == Form::local; }
    Form form() const { return m_form; }
    // The transport by the name GIT_ALLOW_PROTOCOL and protocol.<name>.allow know it: "file", "ssh",
    // "git", or the remote helper git starts (git-remote-<name>): "https", "http", "ftp" and "ftps"
    // are git's own; any other name is a program git looks for on the PATH.
    QString transport() const { return m_transport; }
    // Whether the transport is one git has built in or ships (no program of anyone else's runs).
    bool isGitsOwnTransport() const;

    // For the local transport: the folder git opens, as git reads it (percent escapes of a file://
    // URL decoded, "~" left as written); empty where that cannot be settled here (a file:// URL
    // naming a host, whose path git would take while ignoring the host).
    QString localPath() const { return m_localPath; }

    // The host git connects to, as git (or libcurl) reads it: decoded, letters outside ASCII as
    // written, an IPv6 address without brackets. Empty for the local transport and for a helper
    // whose address only that helper reads.
    QString host() const { return m_host; }
    // The host in the ASCII form its name is looked up by (IDNA); the host itself when it is ASCII,
    // empty when a host outside ASCII has no such form.
    QString asciiHost() const { return m_asciiHost; }
    // The port as git connects to it; empty for the transport's default.
    QString port() const { return m_port; }
    // The path after the host, as written (for an http(s) URL without its query or fragment).
    QString path() const { return m_path; }

    // Why git cannot use the URL as written (libcurl refuses it, an ssh host git blocks): empty
    // when it can. host() then holds the widest reading of the host, for display only.
    QString problem() const { return m_problem; }

    // The URL as it may be stored, shown and compared: user information that could be a secret
    // left out (a password, and any user name over http(s), where tokens ride as user names; an
    // ssh login name is kept), every value of an http(s) query and its fragment masked. Otherwise
    // as written.
    QString withoutSecrets() const;
    // What the review names: withoutSecrets() with the host and port written as git connects to
    // them (a host outside ASCII in its ASCII form, followed by its own spelling in parentheses).
    QString reviewText() const;
    // `text` (git's own words about this URL) with the secrets withoutSecrets() leaves out masked,
    // and the URL, where git names it, named as withoutSecrets() names it.
    QString maskedIn(QString text) const;

    // What stands for a masked value.
    static inline const QString mask = QStringLiteral("***");

private:
    // A "<scheme>://" URL git gives to the helper of that scheme: git's http(s) and ftp(s) helpers
    // hand it to libcurl.
    void readAsHelperURL(qsizetype scheme);
    // A URL of git's own ssh, git or file transport, an scp-like address or a path.
    void readWithGitsOwnRules(qsizetype scheme);

    struct Span {
        qsizetype start = -1;
        qsizetype end = -1;
        bool isEmpty() const { return start < 0 || end <= start; }
    };

    QString m_url;
    Form m_form = Form::local;
    QString m_transport;
    QString m_localPath;
    QString m_host;
    QString m_asciiHost;
    QString m_port;
    QString m_path;
    QString m_problem;
    QString m_login;       // the login name kept where the user information is left out
    Span m_userInfo;       // in m_url, with its "@"
    Span m_query;          // in m_url, without its "?"
    Span m_fragment;       // in m_url, without its "#" (URLs git hands to libcurl only)
    qsizetype m_rest = -1; // where the path begins in m_url (after the host and port)
    QString m_prefix;      // "<helper>::" of a helper URL whose address is read as a URL
    bool m_tooLong = false;
};
