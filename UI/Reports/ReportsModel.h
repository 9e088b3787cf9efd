#pragma once

#include "Models/RepoConfig.h"
#include "Models/ReportRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// Today's daily report on request: its Markdown preview (a quick activity overview, then the
// report text) and its Markdown, JSON and CSV files in the reports folder, each written whole and
// atomically. Starts nothing by itself. Lives on the main thread; a generation finishing after
// the model is gone is dropped.
class ReportsViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 commitsPerRepo = 50;

    // `reportsDir` is where the saves write; the environment's reports folder by default.
    explicit ReportsViewModel(QString reportsDir, QObject* parent = nullptr);

    const QString& markdown() const { return m_markdown; }
    bool isGenerating() const { return m_isGenerating; }
    const std::optional<QString>& savedPath() const { return m_savedPath; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<TodaySummary>& summary() const { return m_summary; }
    const std::optional<DailyReport>& report() const { return m_report; }
    const QString& reportsDir() const { return m_reportsDir; }

    void generate(AppEnvironment& env, std::function<void()> done = {});
    void saveMarkdown();
    void saveJSON();
    void saveCSV();
    // Shows the last saved file in the file manager.
    void revealInFileManager();

    static QStringList pending(const TodaySummary& summary);
    static QString insightsMarkdown(const std::vector<ActivityInsights>& insights);

Q_SIGNALS:
    void changed();

private:
    // Runs `write`, which answers the written file or throws; publishes the outcome.
    template <class Write> void save(Write&& write);

    QString m_reportsDir;
    QString m_markdown;
    bool m_isGenerating = false;
    std::optional<QString> m_savedPath;
    std::optional<QString> m_error;
    std::optional<TodaySummary> m_summary;
    // The configuration the summary was made with: its working trees name a branch's state.
    std::vector<RepoConfig> m_repositories;
    std::optional<DailyReport> m_report;
};
