#pragma once

#include "JournalModel.h"

#include <QWidget>

class AppEnvironment;
class QDateEdit;
class QLabel;
class QPlainTextEdit;

// The journal tab: a day's notes, generated summary, blockers and plan for tomorrow, loaded for
// the chosen day and saved whole: on request, and by itself as the user types.
class JournalScreen : public QWidget {
    Q_OBJECT

public:
    explicit JournalScreen(AppEnvironment& env, QWidget* parent = nullptr);

    JournalViewModel& model() { return m_vm; }

private:
    QWidget* toolbar();
    QWidget* editorCard(const QString& title, const QString& symbol, const QString& placeholder, QString* field,
                        QPlainTextEdit** editor);
    void render();

    AppEnvironment& m_env;
    JournalViewModel m_vm;
    QDateEdit* m_date = nullptr;
    QLabel* m_pastDay = nullptr;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QPlainTextEdit* m_blockers = nullptr;
    QPlainTextEdit* m_tomorrow = nullptr;
    bool m_rendering = false;
};
