/*
 * Serves one bare repository over HTTPS with cpp-httplib on a thread of its own. The constructor
 * finds openssl, makes or reuses a self-signed certificate, registers one GET handler, binds a
 * port and then starts listening; a failed step records m_failure and returns, leaving no thread.
 * The handler reads m_redirect under m_mutex and updates the atomic counters the accessors read;
 * the destructor stops the server and joins the thread.
 */
#include "TlsGitServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <httplib.h>

TlsGitServer::TlsGitServer(const QString& folder, const QString& repository, const QByteArray& user,
                           const QByteArray& password)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        m_failure = QStringLiteral("no openssl program (scripts/setup --test installs it)");
        return;
    }
    m_certificate = folder + QStringLiteral("/server.crt");
    const QString key = folder + QStringLiteral("/server.key");
    // A second server in the same folder takes the first one's certificate: a client that trusts it
    // trusts both.
    QProcess make;
    // The certificate is made only when either file is missing; otherwise make is never started.
    if (!QFile::exists(m_certificate) || !QFile::exists(key))
        make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                             QStringLiteral("-keyout"), key, QStringLiteral("-out"), m_certificate});
    // A started openssl gets up to a minute to finish and must exit with code 0.
    if (make.state() != QProcess::NotRunning && (!make.waitForFinished(60000) || make.exitCode() != 0)) {
        m_failure = QStringLiteral("openssl made no certificate: ") + QString::fromUtf8(make.readAllStandardError());
        return;
    }
    m_server = std::make_unique<httplib::SSLServer>(QFile::encodeName(m_certificate).constData(),
                                                    QFile::encodeName(key).constData());
    if (!m_server->is_valid()) {
        m_failure = QStringLiteral("the TLS server did not take its certificate");
        return;
    }
    // The expected header value: for example, user "u" and password "p" give "Basic dTpw".
    const std::string expected = "Basic " + QByteArray(user + ':' + password).toBase64().toStdString();
    const QString root = QDir(repository).absolutePath();
    // The capture group is the path inside the repository; matches[1] holds it for both the
    // redirect and the file lookup.
    m_server->Get(R"(/repo\.git/(.*))",
                  [this, expected, root](const httplib::Request& request, httplib::Response& response) {
                      std::string redirect;
                      {
                          // Copying under the lock lets redirectTo change the target while
                          // requests are being served.
                          const std::lock_guard<std::mutex> lock(m_mutex);
                          redirect = m_redirect;
                      }
                      // The redirect check comes before the credential check, so every request is
                      // redirected whatever it carries.
                      if (!redirect.empty()) {
                          ++m_redirected;
                          response.status = 301;
                          response.set_header("Location", redirect + "/" + request.matches[1].str());
                          return;
                      }
                      if (request.get_header_value("Authorization") != expected) {
                          ++m_turnedAway;
                          response.status = 401;
                          response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
                          return;
                      }
                      const QString relative = QString::fromStdString(request.matches[1].str());
                      QFile file(root + QLatin1Char('/') + relative);
                      // Paths containing ".." are answered 404, as are files that cannot be
                      // opened.
                      if (relative.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
                          response.status = 404;
                          return;
                      }
                      ++m_served;
                      const QByteArray content = file.readAll();
                      // Not git's smart content type: git then reads the repository's files one by one.
                      response.set_content(content.toStdString(), "text/plain");
                  });
    // The port is bound here, before the thread starts, so url() is usable once the constructor
    // returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_failure = QStringLiteral("no free port on 127.0.0.1");
        return;
    }
    // Bound and listening already: a client that comes before the thread runs waits in the backlog.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

TlsGitServer::~TlsGitServer()
{
    // stop() makes listen_after_bind return, so the join can finish.
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString TlsGitServer::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/repo.git").arg(m_port);
}

void TlsGitServer::redirectTo(const QString& url)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_redirect = url.toStdString();
}
