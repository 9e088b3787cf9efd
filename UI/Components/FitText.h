#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QStringList>

#include <memory>

class QTextLayout;

// Texts that come from outside (repository names, branches, paths, commands, tool names, an
// agent's arguments) can be of any length and hold no space at all. These two labels fit them to
// the width the layout actually gives, so that no such text ever makes a screen wider than its
// window: one line shortened with "…", or as many lines as needed, broken anywhere.
namespace FitText {

// `text` as it shows in `width` pixels of `font`: whole when it fits (measured unrounded, so a text
// that fits is never cut by a rounding), otherwise shortened with "…" where `mode` says.
QString elide(const QString& text, const QFont& font, int width, Qt::TextElideMode mode);
// The width the whole text needs on one line, rounded up.
int naturalWidth(const QString& text, const QFont& font);
// The lines `text` breaks into at `width` pixels: at word boundaries where a word fits, anywhere
// inside a word that does not. Line breaks in the text are kept.
QStringList wrap(const QString& text, const QFont& font, int width);

} // namespace FitText

// One line of text shortened to the width it is given, again on every resize: names at the end
// (Qt::ElideRight), paths and commands in the middle (Qt::ElideMiddle). The tooltip and the
// accessible name hold the whole text, and copying a selection of a shortened text copies the
// whole text, never the shortened one.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // Use this, not QLabel::setText(), which would show the text unshortened until the next resize.
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    Qt::TextElideMode elideMode() const { return m_mode; }
    bool isElided() const { return text() != m_full; }

    // Wide enough for the whole text; the layout may give less, down to a few characters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refit();
    void copyWhole(bool toSelection);

    QString m_full;
    Qt::TextElideMode m_mode;
};

// A check box whose text is shortened with "…" at its end to the width the layout gives it, again on
// every resize, so that a long option never makes its card wider than the window. The text is
// plain ("&" shows as itself); the accessible name is the whole text unless one is set, and the
// tooltip holds the whole text while it is shortened.
class ElidedCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit ElidedCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    bool isElided() const { return m_shown != m_full; }
    // What the box shows, "&" as itself.
    const QString& shownText() const { return m_shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize sizeFor(const QString& text) const;
    void refit();

    QString m_full;
    QString m_shown;
};

// A plain text that takes as many lines as it needs at its width and breaks a word that is wider
// than the line anywhere, so that every character stays in view (an unbroken argument of an agent's
// proposal included). It keeps QLabel's interface: setText(), alignment, the font and colours, and
// setTextInteractionFlags() with Qt::TextSelectableByMouse / ByKeyboard make it selectable, the
// copy holding exactly the selected characters.
class WrapLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);
    ~WrapLabel() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QString selectedText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool selectable() const;
    const QTextLayout& layoutAt(int width) const;
    int textWidth() const;
    int positionAt(const QPoint& point) const;
    void copySelection(bool toSelection) const;
    void select(int anchor, int cursor);

    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1;
    mutable QString m_layoutText;
    mutable QFont m_layoutFont;
    mutable int m_layoutAlignment = 0;
    int m_anchor = 0;
    int m_cursor = 0;
};
