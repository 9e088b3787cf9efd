#pragma once

#include "Util/EnumText.h"

#include <QString>
#include <QStringList>

#include <vector>

// The small pieces the Markdown renderers share: a document built line by line, and the texts of
// a branch and a status list.
class MarkdownText {
public:
    // One line of the document; every line ends with a line feed, the last one included.
    MarkdownText& line(const QString& text)
    {
        m_text += text;
        m_text += QLatin1Char('\n');
        return *this;
    }
    MarkdownText& blank() { return line(QString()); }

    // "## Pending" and its to-do items, skipped when there are none.
    void pendingSection(const QStringList& pending)
    {
        if (pending.isEmpty())
            return;
        line(QStringLiteral("## Pending")).blank();
        for (const QString& item : pending)
            line(QStringLiteral("- [ ] ") + item);
        blank();
    }

    QString take() { return std::move(m_text); }

    static QString number(qint64 value) { return QString::number(value); }

    // A detached head has no branch name; the heading still needs something between the accents.
    static QString branchLabel(const QString& branch) { return branch.isEmpty() ? QStringLiteral("detached") : branch; }

private:
    QString m_text;
};
