#pragma once

#include "Theme/Glass.h"

class CopyFeedback;
class ElidedLabel;
class QToolButton;

// A shell command on one line in a capsule, with a button that copies it and shows a green check
// for a moment. The command is never run, and copied whole even when shown shortened.
class CommandChip : public GlassSurface {
    Q_OBJECT

public:
    // The copy button is named with the command and, when given, what it acts on (a repository's
    // name): a list of chips is a list of different buttons to a screen reader.
    explicit CommandChip(const QString& text, QWidget* parent = nullptr, const QString& subject = QString());

    QString text() const { return m_text; }
    bool isCopied() const;
    QToolButton* copyButton() const { return m_button; }
    // The command as shown: whole when the chip has its size hint's width, shortened when less.
    ElidedLabel* commandLabel() const { return m_label; }

private:
    void showState();

    QString m_text;
    ElidedLabel* m_label;
    QToolButton* m_button;
    CopyFeedback* m_feedback;
};
