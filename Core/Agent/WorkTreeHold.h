#pragma once

#include <QString>

#include <memory>

// Notes, while it lives, every rename, removal or creation of an entry on the way from an allowed
// root down to a work tree. git takes every folder from its descriptor but one: it resolves the work
// tree to a name when it starts and changes into it by that name. A swap seen here means git may
// have worked in another folder, so what it answered is not used. No timestamps: a rename and its
// undoing within one clock tick still leave their events.
//
// Every hold of the process shares one inotify instance, open while any hold lives, and a folder
// watched by several holds is watched once: the instances are a per-user budget (128 by default)
// that the user's editors and file managers draw on too, and 64 agent workers each holding their own
// would leave them none.
class WorkTreeHold {
public:
    WorkTreeHold(const QString& physicalPath, const QString& root);
    ~WorkTreeHold();
    WorkTreeHold(const WorkTreeHold&) = delete;
    WorkTreeHold& operator=(const WorkTreeHold&) = delete;

    // Whether the way is watched (or is the root itself).
    bool armed() const { return m_armed; }
    // Why the way could not be watched, for the user: the system's limit that was hit, or what the
    // system answered; empty when armed, or when the path is not below the root.
    const QString& failure() const { return m_failure; }
    // Whether nothing on the way changed since the hold began.
    bool intact() const;

    // The user-facing cause of a failed inotify call: `error` as the call set it, and whether the
    // process could still open a descriptor of another kind (which tells the per-user inotify
    // limit from the process's descriptor limit, both EMFILE).
    static QString describeFailure(int error, bool descriptorsLeft);

    struct Way;

private:
    std::unique_ptr<Way> m_way;
    bool m_armed = false;
    QString m_failure;
};
