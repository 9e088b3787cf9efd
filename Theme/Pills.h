#pragma once

#include "Models/RepoStatus.h"
#include "Models/SyncState.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

// A short text (with an optional symbol) on a tinted capsule: the padded pill the screens show
// statuses, confidences and counts with.
class GlassPill : public QWidget {
    Q_OBJECT

public:
    GlassPill(const QString& text, const QString& symbol, const std::optional<QColor>& color, bool semibold = false,
              QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Why the pill says what it says, a failure's reason above all: its tooltip, and read out with
    // its text, so that a red "Error" never stands without one. An empty reason clears both.
    void setReason(const QString& reason);
    const std::optional<QColor>& color() const { return m_color; }
    // The colour the text (and symbol) are drawn in.
    QColor ink() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QString m_symbol;
    std::optional<QColor> m_color;
    bool m_semibold;
};

class StatusPill : public GlassPill {
    Q_OBJECT
public:
    // The pill of a status as the theme names it, whatever the upstream (the theme's own samples).
    explicit StatusPill(RepoStatus status, QWidget* parent = nullptr);
    // The pill of `status` on a repository's card, in the words of chipText(). Every screen builds
    // its status pills through here, so that one rule says what a chip reads.
    StatusPill(RepoStatus status, bool lacksUpstream, QWidget* parent = nullptr);

    // What a chip of `status` says. "Synced" tells a reader the work is safe on the remote; on a
    // branch with a remote but no upstream nothing was ever pushed, so there it says "No
    // upstream", the word Git Alignment files it under. The status itself, as stored and reported,
    // stays synced.
    static QString chipText(RepoStatus status, bool lacksUpstream);

    // The statuses a row of pills shows, in order. "Synced" means nothing waits between the working
    // tree and its remote; beside "No Remote" it would claim a remote that is not there, so it is
    // left out there (the statuses themselves, as stored and reported, keep it).
    static std::vector<RepoStatus> shown(const std::vector<RepoStatus>& statuses);
};

class SyncStatusPill : public GlassPill {
    Q_OBJECT
public:
    explicit SyncStatusPill(SyncStateStatus status, QWidget* parent = nullptr);
};

// A percentage, clamped to 0...100, coloured by GlassTheme::confidence.
class ConfidencePill : public GlassPill {
    Q_OBJECT
public:
    explicit ConfidencePill(int value, QWidget* parent = nullptr);
    static int clamped(int value);
};

// Neighbouring glass elements grouped: on this desktop the group draws nothing of its own and holds
// its content as it is.
class GlassGroup : public QWidget {
    Q_OBJECT
public:
    GlassGroup(qreal spacing, QWidget* content, QWidget* parent = nullptr);
    qreal spacing() const { return m_spacing; }

private:
    qreal m_spacing;
};
