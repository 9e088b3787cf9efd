/*
 * Holds what the detail page shows for one repository id and fills it asynchronously. load() finds
 * the repository's configuration, asks the environment for its snapshot, recent commits and work
 * sessions from the start of the week, then derives counts, times and status flags before emitting
 * changed. Each load raises a generation counter, and the callback checks both that counter and a
 * QPointer, so an older load or a destroyed model changes nothing. scanNow() runs a scan, then a
 * reload, and clears its busy flag only after that reload. The getters fall back from snapshot to
 * configuration to the id.
 */
#include "ProjectDetailViewModel.h"

#include "Environment/AppEnvironment.h"
#include "Report/Aggregator.h"
#include "Sync/RepoMapper.h"
#include "UI/Components/DesktopServices.h"
#include "Util/DateHelpers.h"
#include "Util/PathHelpers.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

ProjectDetailViewModel::ProjectDetailViewModel(QString repoID, QObject* parent)
    : QObject(parent)
    , m_repoID(std::move(repoID))
{
}

QString ProjectDetailViewModel::displayName() const
{
    if (m_config)
        return m_config->displayName.value_or(m_config->name);
    return m_repoID;
}

QString ProjectDetailViewModel::branch() const
{
    // The scanned branch wins over the configured default; with neither the branch is empty.
    if (m_snapshot)
        return m_snapshot->branch;
    if (m_config)
        return m_config->defaultBranch;
    return {};
}

std::optional<QString> ProjectDetailViewModel::remoteURL() const
{
    std::optional<QString> url;
    // The configured remote is used only when there is no snapshot or the snapshot has no remote.
    if (m_snapshot && m_snapshot->remoteURL)
        url = m_snapshot->remoteURL;
    else if (m_config)
        url = m_config->remoteURL;
    // The configuration is a file the user edits: a token pasted into its URL stays off the screen.
    if (url)
        url = RepoMapper::withoutCredentials(*url);
    return url;
}

QString ProjectDetailViewModel::path() const
{
    return m_config ? m_config->localPath : m_repoID;
}

ProjectDetailViewModel::Periods ProjectDetailViewModel::periods(const QDateTime& now)
{
    const QDateTime today = Aggregator::startOfDay(now);
    const QDate first = DateHelpers::startOfWeek(DateHelpers::localDay(now));
    // Either bound falls back to the start of today: when the week's first day is invalid, or when
    // its local midnight is not a valid time.
    const QDateTime week = first.isValid() ? first.startOfDay(Qt::LocalTime) : today;
    return {today, week.isValid() ? week : today};
}

void ProjectDetailViewModel::load(AppEnvironment& env, std::function<void()> done)
{
    setIsLoading(true);
    const quint64 generation = ++m_generation;
    std::optional<RepoConfig> config;
    // The first configuration with this id is used; none leaves config empty.
    for (const RepoConfig& repo : env.config().repositories)
        if (repo.id == m_repoID) {
            config = repo;
            break;
        }
    // A configured threshold wins over the reminders default even when it is zero, since only
    // whether it is set is tested.
    const qint64 staleDays =
        config && config->staleDaysThreshold ? *config->staleDaysThreshold : env.config().reminders.staleDirtyAfterDays;
    // Read once, so the period bounds and the status flags use the same instant.
    const QDateTime now = env.now();
    const Periods bounds = periods(now);
    QPointer<ProjectDetailViewModel> self(this);
    env.repositoryDetail(
        m_repoID, commitLimit, bounds.week,
        [self, generation, config, staleDays, now, bounds,
         done = std::move(done)](AppEnvironment::RepositoryDetail detail) {
            // A model deleted in the meantime gets nothing, and done is not called.
            if (!self)
                return;
            // A newer load has started: this answer is dropped, but its own done still runs so a
            // waiting scanNow clears its flag; isLoading is left for the newer load.
            if (generation != self->m_generation) {
                if (done)
                    done();
                return;
            }
            ProjectDetailViewModel& m = *self;
            m.m_config = config;
            m.m_snapshot = std::move(detail.snapshot);
            m.m_commits = std::move(detail.commits);
            // Both counts come from the fetched commits only, so neither can exceed how many the
            // environment returned.
            m.m_commitsToday = std::count_if(m.m_commits.begin(), m.m_commits.end(),
                                             [&](const CommitRecord& c) { return c.committedAt >= bounds.today; });
            m.m_commitsThisWeek = std::count_if(m.m_commits.begin(), m.m_commits.end(),
                                                [&](const CommitRecord& c) { return c.committedAt >= bounds.week; });
            m.m_secondsThisWeek = 0;
            m.m_secondsToday = 0;
            // A session counts whole for the period it ended in, however early it began.
            for (const WorkSession& session : detail.sessions) {
                m.m_secondsThisWeek += session.estimatedSeconds;
                if (session.endedAt >= bounds.today)
                    m.m_secondsToday += session.estimatedSeconds;
            }
            // Work time today is activity as much as a commit is: "Inactive" beside "Time Today
            // 30m" would contradict the tile below it.
            const bool activeToday = m.m_commitsToday > 0 || m.m_secondsToday > 0;
            // Both a snapshot and a configuration are needed; without a configuration a scanned
            // repository shows no status.
            m.m_statuses = m.m_snapshot && config ? Aggregator::statuses(*m.m_snapshot, activeToday, staleDays,
                                                                         m.m_snapshot->lastCommitAt, now)
                                                  : RepoStatusList{};
            // changed comes before isLoading goes false, so a listener to either sees the new
            // data.
            Q_EMIT m.changed();
            m.setIsLoading(false);
            if (done)
                done();
        });
}

void ProjectDetailViewModel::scanNow(AppEnvironment& env, std::function<void()> done)
{
    setIsScanning(true);
    QPointer<ProjectDetailViewModel> self(this);
    // The environment is captured by pointer, so it has to outlive the scan.
    env.scanNow([self, env = &env, done = std::move(done)]() mutable {
        if (!self)
            return;
        self->load(*env, [self, done = std::move(done)] {
            if (!self)
                return;
            self->setIsScanning(false);
            if (done)
                done();
        });
    });
}

void ProjectDetailViewModel::open(const QString& app, const QString& path)
{
    // Absolute, so that a folder named like an option ("-x") stays a folder for the program.
    const QString folder = QFileInfo(PathHelpers::expandTilde(path)).absoluteFilePath();
    DesktopServices& desktop = DesktopServices::current();
    // The terminal goes through the desktop services; no program lookup in PATH happens for it.
    if (app == QLatin1String("Terminal")) {
        desktop.openTerminal(folder);
        return;
    }
    // The editor's command-line launcher; any other name is taken as a program to find in PATH.
    const QString program = app == QLatin1String("Visual Studio Code") ? QStringLiteral("code") : app;
    // A program not found in PATH is not started, and no error is reported.
    if (!QStandardPaths::findExecutable(program).isEmpty())
        desktop.startProgram(program, {folder});
}

void ProjectDetailViewModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void ProjectDetailViewModel::setIsScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    Q_EMIT isScanningChanged(scanning);
}
