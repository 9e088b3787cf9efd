#pragma once

#include "Models/CommitRecord.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// Everything the detail of one repository shows: its configuration and latest scan, the name,
// branch and remote with their fallbacks, the status flags, the 25 newest commits, commits and
// work time of today and of this week, and the busy flags of a load and of a manual scan. Reads
// only (the scan writes through the environment). Answers arriving after the model is gone are
// dropped; of overlapping loads only the one started last is shown.
class ProjectDetailViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 commitLimit = 25;

    explicit ProjectDetailViewModel(QString repoID, QObject* parent = nullptr);

    const QString& repoID() const { return m_repoID; }
    const std::optional<RepoConfig>& config() const { return m_config; }
    const std::optional<RepoSnapshot>& snapshot() const { return m_snapshot; }
    const RepoStatusList& statuses() const { return m_statuses; }
    const std::vector<CommitRecord>& commits() const { return m_commits; }
    qint64 commitsToday() const { return m_commitsToday; }
    qint64 commitsThisWeek() const { return m_commitsThisWeek; }
    qint64 secondsToday() const { return m_secondsToday; }
    qint64 secondsThisWeek() const { return m_secondsThisWeek; }
    bool isLoading() const { return m_isLoading; }
    bool isScanning() const { return m_isScanning; }

    QString displayName() const;
    QString branch() const;
    // Without user information that could be a secret: the URL as it may be shown and copied.
    std::optional<QString> remoteURL() const;
    // The folder every open and copy action uses: the configured path, else the repository id.
    QString path() const;

    void load(AppEnvironment& env, std::function<void()> done = {});
    void scanNow(AppEnvironment& env, std::function<void()> done = {});
    // Opens `path` in the application called `app` ("Terminal", "Visual Studio Code", or any
    // program name); reports nothing.
    static void open(const QString& app, const QString& path);

    // The start of today and of the current week (by the user's week rule) for `now`.
    struct Periods {
        QDateTime today;
        QDateTime week;
    };
    static Periods periods(const QDateTime& now);

Q_SIGNALS:
    // Any of the loaded fields changed.
    void changed();
    void isLoadingChanged(bool loading);
    void isScanningChanged(bool scanning);

private:
    void setIsLoading(bool loading);
    void setIsScanning(bool scanning);

    const QString m_repoID;
    std::optional<RepoConfig> m_config;
    std::optional<RepoSnapshot> m_snapshot;
    RepoStatusList m_statuses;
    std::vector<CommitRecord> m_commits;
    qint64 m_commitsToday = 0;
    qint64 m_commitsThisWeek = 0;
    qint64 m_secondsToday = 0;
    qint64 m_secondsThisWeek = 0;
    bool m_isLoading = false;
    bool m_isScanning = false;
    quint64 m_generation = 0;
};
