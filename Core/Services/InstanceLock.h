#pragma once

#include "Util/Result.h"

#include <QString>

#include <optional>

// Keeps a second Tarnwick from running on the same application folder: two processes flushing one
// set of files would each overwrite the other's history. The lock is an exclusive flock() on a
// file in that folder; the kernel releases it when the holder exits, however it exits, so a crash
// never leaves a stale lock behind.
class InstanceLock {
public:
    static constexpr const char* fileName = "tarnwick.lock";
    static constexpr const char* alreadyRunning = "Tarnwick is already running";

    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock in `dir` (which must exist) without waiting. Fails with alreadyRunning when
    // another process holds it, or with the system's reason when the lock cannot be taken at all;
    // either way nothing in the folder is written.
    static Result<InstanceLock> acquire(const QString& dir);

    bool isHeld() const { return m_fd >= 0; }
    // None while `dir` (the folder given to acquire()) still holds the very lock file this lock
    // holds; otherwise why not: the folder was moved, replaced or deleted since. A process that
    // went on saving there by path would write into a folder it never locked (another instance's).
    // Safe from any thread.
    std::optional<QString> folderLost() const;
    // Gives the lock up early; the destructor does the same.
    void release();

private:
    InstanceLock(int fd, QString dir)
        : m_fd(fd)
        , m_dir(std::move(dir))
    {
    }
    int m_fd = -1;
    QString m_dir;
};
