#include "WorkTreeHold.h"

#include <QFile>
#include <QStringList>

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

struct WorkTreeHold::Way {
    // A watched folder on the way and the entry below it that leads on.
    struct Step {
        int wd;
        QByteArray child;
    };
    std::vector<Step> steps;
    // Set, under the watches' lock, by the first event that touches the way.
    bool broken = false;
};

namespace {

constexpr std::uint32_t wayEvents =
    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// The one inotify instance of every hold in the process, and which holds pass through which folder.
// Whoever asks whether a way is intact reads every event queued so far and hands each to the ways
// it concerns, so no thread waits for the instance.
class WorkTreeWatches {
public:
    using Way = WorkTreeHold::Way;

    static WorkTreeWatches& shared()
    {
        static WorkTreeWatches watches;
        return watches;
    }

    // Watches the folders from `root` down to the parent of the last of `below`; 0, or the errno of
    // the call that failed (the way is then left as it was).
    int enter(Way& way, const QString& root, const QStringList& below)
    {
        std::scoped_lock lock(m_mutex);
        if (m_fd < 0) {
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0)
                return errno;
        }
        ++m_ways;
        // What happened before this hold began is not its business.
        drain();
        QString folder = root;
        for (const QString& child : below) {
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), wayEvents);
            if (wd < 0) {
                const int error = errno;
                leaveLocked(way);
                return error;
            }
            way.steps.push_back({wd, QFile::encodeName(child)});
            m_waysThrough[wd].push_back(&way);
            folder = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + child;
        }
        return 0;
    }

    void leave(Way& way)
    {
        std::scoped_lock lock(m_mutex);
        leaveLocked(way);
    }

    bool intact(const Way& way)
    {
        std::scoped_lock lock(m_mutex);
        drain();
        return !way.broken;
    }

private:
    WorkTreeWatches() = default;

    void leaveLocked(Way& way)
    {
        for (const Way::Step& step : way.steps) {
            const auto through = m_waysThrough.find(step.wd);
            if (through == m_waysThrough.end())
                continue; // the kernel dropped the watch already
            std::vector<Way*>& ways = through->second;
            if (const auto it = std::find(ways.begin(), ways.end(), &way); it != ways.end())
                ways.erase(it);
            if (ways.empty()) {
                ::inotify_rm_watch(m_fd, step.wd);
                m_waysThrough.erase(through);
            }
        }
        way.steps.clear();
        if (--m_ways == 0) {
            // Back to the user's budget while no agent git runs.
            ::close(m_fd);
            m_fd = -1;
            m_waysThrough.clear();
        }
    }

    void breakAll()
    {
        for (auto& [wd, ways] : m_waysThrough)
            for (Way* way : ways)
                way->broken = true;
    }

    void dispatch(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: any way may have changed.
            breakAll();
            return;
        }
        const auto through = m_waysThrough.find(event.wd);
        if (through == m_waysThrough.end())
            return; // a folder no hold watches any longer
        const bool folderWent = event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
        const QByteArray name = event.len > 0 ? QByteArray(event.name) : QByteArray();
        for (Way* way : through->second)
            for (const Way::Step& step : way->steps)
                if (step.wd == event.wd && (folderWent || (!name.isEmpty() && name == step.child)))
                    way->broken = true;
        // Watch descriptors are not reused soon: none of its later events can concern another folder.
        if (event.mask & IN_IGNORED)
            m_waysThrough.erase(through);
    }

    void drain()
    {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    breakAll(); // what was missed cannot be told
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                dispatch(*event);
            }
        }
    }

    std::mutex m_mutex;
    int m_fd = -1;
    int m_ways = 0;                                           // holds that entered and did not leave
    std::unordered_map<int, std::vector<Way*>> m_waysThrough; // watch → the ways through its folder
};

} // namespace

WorkTreeHold::WorkTreeHold(const QString& physicalPath, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (root.isEmpty() || physicalPath == root || !physicalPath.startsWith(prefix)) {
        m_armed = !root.isEmpty() && physicalPath == root;
        return;
    }
    auto way = std::make_unique<Way>();
    const int error =
        WorkTreeWatches::shared().enter(*way, root, physicalPath.mid(prefix.size()).split(QLatin1Char('/')));
    if (error != 0) {
        bool descriptorsLeft = false;
        if (error == EMFILE) {
            const int probe = ::eventfd(0, EFD_CLOEXEC);
            descriptorsLeft = probe >= 0;
            if (probe >= 0)
                ::close(probe);
        }
        m_failure = describeFailure(error, descriptorsLeft);
        return;
    }
    m_way = std::move(way);
    m_armed = true;
}

WorkTreeHold::~WorkTreeHold()
{
    if (m_way)
        WorkTreeWatches::shared().leave(*m_way);
}

bool WorkTreeHold::intact() const
{
    if (!m_armed)
        return false;
    return !m_way || WorkTreeWatches::shared().intact(*m_way); // no way: the path is the root itself
}

QString WorkTreeHold::describeFailure(int error, bool descriptorsLeft)
{
    switch (error) {
    case EMFILE:
        return descriptorsLeft
                   ? QStringLiteral("the user's inotify instances are used up (fs.inotify.max_user_instances)")
                   : QStringLiteral("the process has no file descriptor left");
    case ENFILE:
        return QStringLiteral("the system has no file descriptor left");
    case ENOSPC:
        return QStringLiteral("the user's inotify watches are used up (fs.inotify.max_user_watches)");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
