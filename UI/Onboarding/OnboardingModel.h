#pragma once

#include "Environment/AppEnvironment.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

// The first-run wizard's state: five steps (welcome, folders, discovery and selection, reminders,
// done), nothing saved until finish(). It dies with the wizard; finish() outlives it.
class OnboardingModel : public QObject {
    Q_OBJECT

public:
    static constexpr int lastStep = 4;

    explicit OnboardingModel(AppEnvironment& env, QObject* parent = nullptr);

    // Takes the folders and reminder switches the configuration holds now.
    void reload();

    int step() const { return m_step; }
    void next();
    void back();
    bool nextDisabled() const { return m_step == 1 && m_folders.isEmpty(); }

    const QStringList& folders() const { return m_folders; }
    void addFolders(const QStringList& chosen);
    void removeFolder(const QString& path);

    const QList<DiscoveredRepo>& discovered() const { return m_discovered; }
    const QSet<QString>& selected() const { return m_selected; }
    void setSelected(const QString& repoID, bool on);
    bool isScanning() const { return m_isScanning; }
    qint64 progressFolders() const;
    qint64 progressRepositories() const;
    void runDiscover();
    void cancelDiscover();

    const ReminderPrefs& prefs() const { return m_prefs; }
    void setPref(bool ReminderPrefs::*flag, bool on);

    bool finishing() const { return m_finishing; }
    const QString& finishError() const { return m_finishError; }
    void finish();

Q_SIGNALS:
    void changed();
    void progressed();

private:
    AppEnvironment& m_env;
    int m_step = 0;
    QStringList m_folders;
    QList<DiscoveredRepo> m_discovered;
    QSet<QString> m_selected;
    bool m_isScanning = false;
    ReminderPrefs m_prefs;
    bool m_finishing = false;
    QString m_finishError;
    std::shared_ptr<RepoDiscovery::Progress> m_discovery;
    QTimer m_progressTimer;
};
