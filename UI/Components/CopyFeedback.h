#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// "Copied" for a moment after a copy: the text copied last while its confirmation shows, none
// otherwise. Every copy starts its own reset and none is cancelled, so the first reset ends a
// second confirmation early when two copies come within the interval.
class CopyFeedback : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{1500};

    explicit CopyFeedback(QObject* parent = nullptr);

    // Writes `text` to the clipboard (through DesktopServices) and confirms it.
    void copy(const QString& text);
    const std::optional<QString>& copied() const { return m_copied; }

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_copied;
};
