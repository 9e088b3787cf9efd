#pragma once

#include "Models/CommitRecord.h"

#include <QWidget>

#include <vector>

// Commits as a vertical timeline: a dot per commit on a thin rail, and beside it the time, the
// short hash, a mark for commits only on this machine, the message (two lines at most) and the
// lines added and removed. The caller chooses and orders the commits.
class CommitTimeline : public QWidget {
    Q_OBJECT

public:
    explicit CommitTimeline(std::vector<CommitRecord> commits, QWidget* parent = nullptr);

    static constexpr int railWidth = 12;
    static constexpr int dotSize = 10;
    static constexpr int rowGap = 16;

    // The "+12 -3" line of a commit; empty when neither count is above 0.
    static QString countsText(const CommitRecord& commit);

private:
    QWidget* row(const CommitRecord& commit, bool isLast);
};
