/*
 * Answers "Check for Updates" on request. With no feed address it replies at once; otherwise it
 * fetches the feed off the UI thread, checks its url and version in parseFeed, and compares the
 * version with the running one. It replies in a non-modal message box, which offers the download
 * page only when the feed is newer. m_running allows one request at a time, and every outcome goes
 * through show(), which also emits answered.
 */
#include "UpdateCheck.h"

#include "Environment/WorkerHop.h"
#include "UI/Components/AppInfo.h"
#include "UI/Components/DefaultButton.h"
#include "UI/Components/DesktopServices.h"
#include "Util/HttpClient.h"
#include "Util/JsonReader.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVersionNumber>
#include <QWidget>

UpdateCheck::UpdateCheck(QString feedUrl, QObject* parent)
    : QObject(parent)
    , m_feedUrl(std::move(feedUrl))
{
}

QString UpdateCheck::builtInFeed()
{
    return QStringLiteral(TARNWICK_UPDATE_FEED_URL);
}

Result<UpdateCheck::Feed> UpdateCheck::parseFeed(const QByteArray& json)
{
    Result<Feed> feed =
        Json::readDocument<Feed>(simdjson::padded_string(json.constData(), std::size_t(json.size())), [](JsonIn& in) {
            // The enum values are indexes into keys, so the two must stay in the same order.
            enum { Url, Version };
            static constexpr std::array<JsonKey, 2> keys{{{"url", KeyRule::Required}, {"version", KeyRule::Required}}};
            Feed f;
            in.readObject("UpdateFeed", keys, [&](int key, JsonIn& v) {
                if (key == Url)
                    f.url = QUrl(v.string(), QUrl::StrictMode);
                else
                    f.version = v.string();
            });
            return f;
        });
    if (!feed)
        return feed;
    // Only a web page is ever opened: no file, no custom scheme, nothing in the clear.
    if (!feed.value().url.isValid() || feed.value().url.scheme() != QLatin1String("https"))
        return Result<Feed>::failure(QStringLiteral("the feed's address is not an https page"));
    // Rejects a version that does not begin with a number, so compareVersions never compares
    // against a null version.
    if (QVersionNumber::fromString(feed.value().version).isNull())
        return Result<Feed>::failure(QStringLiteral("the feed's version is not a version number"));
    return feed;
}

int UpdateCheck::compareVersions(const QString& a, const QString& b)
{
    // Normalizing drops trailing zeros, so "1.2" equals "1.2.0"; parts compare as numbers, so
    // "1.10" is newer than "1.9".
    return QVersionNumber::compare(QVersionNumber::fromString(a).normalized(),
                                   QVersionNumber::fromString(b).normalized());
}

void UpdateCheck::checkForUpdates(QWidget* window)
{
    // This comes before the m_running check, so this answer shows every time.
    if (m_feedUrl.isEmpty()) {
        show(window, tr("Tarnwick is updated by your system's package manager. Use your distribution's software "
                        "updates to get a newer version."));
        return;
    }
    // A second request while one is pending is dropped; m_running is cleared only when the
    // response arrives.
    if (m_running)
        return;
    m_running = true;
    HttpRequest request;
    request.url = QUrl(m_feedUrl);
    request.timeout = std::chrono::seconds(20);
    // If the window is destroyed meanwhile, the pointer becomes null and the dialog opens without
    // a parent.
    QPointer<QWidget> parent(window);
    runThen(
        QThreadPool::globalInstance(), this, [request] { return HttpClient::send(request); },
        [this, parent](const HttpResponse& response) {
            m_running = false;
            // Any status other than 200 gets the same answer as a bad feed.
            if (!response.hasResponse() || response.status != 200) {
                show(parent, tr("Tarnwick could not check for updates. Try again later."));
                return;
            }
            const Result<Feed> feed = parseFeed(response.body);
            if (!feed) {
                show(parent, tr("Tarnwick could not check for updates. Try again later."));
                return;
            }
            // An equal version counts as current: a feed saying "1.2" against an installed "1.2.0"
            // gives 0.
            if (compareVersions(feed.value().version, AppInfo::version()) <= 0) {
                show(parent, tr("Tarnwick %1 is the newest version.").arg(AppInfo::version()));
                return;
            }
            show(parent, tr("Tarnwick %1 is available; you have %2.").arg(feed.value().version, AppInfo::version()),
                 feed.value().url);
        });
}

void UpdateCheck::show(QWidget* window, const QString& message, const QUrl& page)
{
    Q_EMIT answered(message);
    auto* box = new QMessageBox(QMessageBox::Information, tr("Check for Updates"), message, QMessageBox::Ok, window);
    // The box deletes itself when closed, so nothing else has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(box->windowTitle());
    DefaultButton::forAlert(box, qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)));
    // Only the newer-version answer passes a page; the default QUrl is invalid, so the other
    // answers show OK alone.
    if (page.isValid()) {
        QPushButton* open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        connect(open, &QPushButton::clicked, box, [page] { DesktopServices::current().openUrl(page); });
    }
    // Not modal to the event loop: scans and syncs go on while the dialog is open.
    box->open();
}
