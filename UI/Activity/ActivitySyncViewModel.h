#pragma once

#include "Models/GitHubAccount.h"
#include "Models/RemoteSyncSummary.h"
#include "Models/ReportRecords.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class AppEnvironment;

// The state behind the Activity screen: the environment's ranking of the tracked repositories,
// split into those worked on today and the rest, and the outcome of the two GitHub actions. It
// ranks nothing itself. Every answer arrives through the event loop and is dropped once the
// model is gone; of overlapping loads only the one started last is shown.
class ActivitySyncViewModel : public QObject {
    Q_OBJECT

public:
    explicit ActivitySyncViewModel(QObject* parent = nullptr);

    const std::vector<ActivityRow>& rows() const { return m_rows; }
    bool didLoad() const { return m_didLoad; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }

    // Computed from rows() on every call, in ranking order; together they partition rows().
    std::vector<ActivityRow> workedToday() const;
    std::vector<ActivityRow> rest() const;
    qint64 localOnlyCount() const;

    // `done` (optional) runs once the work is over, while the model still exists.
    void load(AppEnvironment& env, std::function<void()> done = {});
    void connectGitHub(AppEnvironment& env, std::function<void()> done = {});
    void sync(AppEnvironment& env, std::function<void()> done = {});

    // Worked today first, then by real work (ActivityRow::lastWorkAt), newest first, as the screen
    // says it orders them; rows alike keep their order.
    static void orderByRealWork(std::vector<ActivityRow>& rows);

    // The outcome texts of the two actions; `problem` is why the import gave no connected account.
    static QString connectMessage(const std::optional<GitHubAccount>& account, const QString& problem = {});
    // "Synced." only for a run that really synced: a skipped run says why, a failed account says
    // what went wrong.
    static QString syncMessage(const RemoteSyncSummary& summary);

    // The account the screen treats as connected: the first connected one, else the first of any
    // status, else none.
    static std::optional<GitHubAccount> connectedAccount(const std::vector<GitHubAccount>& accounts);

Q_SIGNALS:
    void rowsChanged();
    void didLoadChanged(bool didLoad);
    void isBusyChanged(bool busy);
    void statusMessageChanged();

private:
    void setDidLoad(bool didLoad);
    void setIsBusy(bool busy);
    void setStatusMessage(const QString& message);

    std::vector<ActivityRow> m_rows;
    bool m_didLoad = false;
    bool m_isBusy = false;
    std::optional<QString> m_statusMessage;
    quint64 m_loadGeneration = 0;
};
