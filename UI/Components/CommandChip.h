#pragma once

#include "Theme/Glass.h"

class CopyFeedback;
class QLabel;
class QToolButton;

// A shell command on one line in a capsule, with a button that copies it and shows a green check
// for a moment. The command is never run, and copied whole even when shown shortened.
class CommandChip : public GlassSurface {
    Q_OBJECT

public:
    explicit CommandChip(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    bool isCopied() const;
    QToolButton* copyButton() const { return m_button; }
    // Wide enough for the whole command; the layout may give less, and the text is then shortened.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    void showState();

    QString m_text;
    QLabel* m_label;
    QToolButton* m_button;
    CopyFeedback* m_feedback;
};
