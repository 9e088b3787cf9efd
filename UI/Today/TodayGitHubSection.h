#pragma once

#include "Models/ReportRecords.h"
#include "UI/Components/GlassCard.h"

#include <optional>

class AppEnvironment;
class QVBoxLayout;

// Where today's work stands against GitHub: commits pushed and local only, repositories that need
// a pull or have no upstream, and how many configured accounts are connected. It loads once each
// time it comes on screen and changes nothing.
class TodayGitHubSection : public GlassCard {
    Q_OBJECT

public:
    explicit TodayGitHubSection(AppEnvironment& env, QWidget* parent = nullptr);

    const std::optional<AlignmentSummary>& alignment() const { return m_alignment; }
    qint64 connectedAccounts() const { return m_connectedAccounts; }
    qint64 totalAccounts() const { return m_totalAccounts; }
    // Asks again (the screen that holds the section, after a scan or a sync).
    void load();

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* metric(const QString& title, qint64 value, const QString& symbol, const QColor& tint);

    AppEnvironment& m_env;
    std::optional<AlignmentSummary> m_alignment;
    qint64 m_connectedAccounts = 0;
    qint64 m_totalAccounts = 0;
    QWidget* m_body = nullptr;
};
