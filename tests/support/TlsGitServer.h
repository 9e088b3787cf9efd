#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

// A real HTTPS server on 127.0.0.1 and a free port that serves one bare repository by git's dumb
// HTTP protocol (its files as they are; the test runs `git update-server-info` first), and only to
// requests that carry the given user and password: git must find them in its credential helpers.
// The certificate is self-signed for 127.0.0.1, made by openssl in `folder` (or taken from there,
// where another server made it).
class TlsGitServer {
public:
    TlsGitServer(const QString& folder, const QString& repository, const QByteArray& user, const QByteArray& password);
    ~TlsGitServer();
    TlsGitServer(const TlsGitServer&) = delete;
    TlsGitServer& operator=(const TlsGitServer&) = delete;

    // Empty when the server runs; else why not (no openssl, no certificate, no port).
    QString failure() const { return m_failure; }
    // The certificate a client trusts (http.sslCAInfo).
    QString certificate() const { return m_certificate; }
    // The repository's URL, "https://127.0.0.1:<port>/repo.git".
    QString url() const;
    // Requests answered with a file of the repository, and requests turned away for their credentials.
    int served() const { return m_served; }
    int turnedAway() const { return m_turnedAway; }

    // From now on every request is answered "301 Moved Permanently" to the same file of the
    // repository at `url` (another server's url()), whatever its credentials.
    void redirectTo(const QString& url);
    int redirected() const { return m_redirected; }

private:
    QString m_failure;
    QString m_certificate;
    int m_port = 0;
    std::atomic<int> m_served{0};
    std::atomic<int> m_turnedAway{0};
    std::atomic<int> m_redirected{0};
    mutable std::mutex m_mutex;
    std::string m_redirect; // guarded by m_mutex
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
};
