#pragma once

#include "Util/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWidget;

// "Check for Updates…". Installs from Debian packages are updated by the package manager, so
// there is no updater: without a feed the check says so. With a feed set at build time it reads
// {"version", "url"} over HTTPS and, when the feed is newer, offers to open its page. Nothing is
// downloaded or run.
class UpdateCheck : public QObject {
    Q_OBJECT

public:
    struct Feed {
        QString version;
        QUrl url;
    };

    explicit UpdateCheck(QString feedUrl, QObject* parent = nullptr);
    // The feed address the build was made with; empty for none.
    static QString builtInFeed();

    // Starts a check the user asked for; answers in a dialog over `window`.
    void checkForUpdates(QWidget* window);

    // {"version": text, "url": https address}; other keys are ignored.
    static Result<Feed> parseFeed(const QByteArray& json);
    // Dotted numeric versions; a missing part counts as 0 ("1.2" == "1.2.0"). Negative, 0, positive.
    static int compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    // The outcome as the dialog words it.
    void answered(const QString& message);

private:
    void show(QWidget* window, const QString& message, const QUrl& page = {});

    QString m_feedUrl;
    bool m_running = false;
};
