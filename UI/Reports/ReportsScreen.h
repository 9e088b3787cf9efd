#pragma once

#include "ReportsModel.h"

#include <QWidget>

class AppEnvironment;
class BusyIndicator;
class InsightsCard;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The reports tab: today's daily report on request, its preview and its three saved forms, then
// the extended report with the AI summary.
class ReportsScreen : public QWidget {
    Q_OBJECT

public:
    explicit ReportsScreen(AppEnvironment& env, QWidget* parent = nullptr);

    ReportsViewModel& model() { return m_vm; }
    InsightsCard* insightsCard() const { return m_insights; }
    // After a scan or sync: the insights are asked again. The report stays as generated: a new
    // one is made only on request.
    void reload();

private:
    QWidget* actionsCard();
    void render();

    AppEnvironment& m_env;
    ReportsViewModel m_vm;
    InsightsCard* m_insights = nullptr;
    QPushButton* m_generate = nullptr;
    QList<QPushButton*> m_saves;
    QVBoxLayout* m_state = nullptr;
};

// Today's report with the GitHub alignment, and the AI summary of the day. Its state lives as long
// as the section; nothing it makes is saved.
class ReportsV2Section : public QWidget {
    Q_OBJECT

public:
    explicit ReportsV2Section(AppEnvironment& env, QWidget* parent = nullptr);

    const std::optional<QString>& reportMarkdown() const { return m_reportMarkdown; }
    const std::optional<QString>& aiSummary() const { return m_aiSummary; }
    const std::optional<QString>& aiNote() const { return m_aiNote; }
    bool isGenerating() const { return m_isGenerating; }
    bool isSummarizing() const { return m_isSummarizing; }

    void generate();
    void summarize();

Q_SIGNALS:
    void changed();

private:
    void render();

    AppEnvironment& m_env;
    std::optional<QString> m_reportMarkdown;
    bool m_isGenerating = false;
    std::optional<QString> m_aiSummary;
    std::optional<QString> m_aiNote;
    bool m_isSummarizing = false;

    QPushButton* m_generate = nullptr;
    QWidget* m_preview = nullptr;
    QLabel* m_previewText = nullptr;
    QPushButton* m_summarize = nullptr;
    QWidget* m_disabledNote = nullptr;
    QLabel* m_privacy = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_summaryBox = nullptr;
    QLabel* m_summaryText = nullptr;
};
