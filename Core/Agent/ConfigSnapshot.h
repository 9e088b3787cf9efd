#pragma once

#include "AgentGit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace AgentGit {

// The repository's own configuration as a check read it, for git to read in place of the
// repository's file. Anything that can write the repository can rewrite its file between the check
// and git's own read (a rename loop needs no timing), and no setting on git's command line outranks
// every key the file could then hold (a more specific URL's entry, a filter named later, a remote
// a partial clone fetches from by itself). So a confirmed action's git reads no file of the
// repository's configuration at all: it gets a private folder as the repository's common folder,
// holding the checked entries (local and worktree, includes already resolved) as the only
// configuration file, and, for everything else git keeps there, links into the repository's pinned
// common folder: objects and the shallow file are reached through them, so every object git writes
// lands in the repository itself. Refs, their logs and packed refs are not: git's ref store finds
// them from GIT_DIR, the pinned git folder (for a linked worktree through the "commondir" file there,
// which git reads by name when it runs; the kernel's boundary lets git write in the pinned folders
// only). The folder and its file are the user's alone; a folder left by a process that did not
// live to remove it is removed at the next start (removeLeftovers()).
class ConfigSnapshot {
public:
    ConfigSnapshot(const ConfigSnapshot&) = delete;
    ConfigSnapshot& operator=(const ConfigSnapshot&) = delete;
    ~ConfigSnapshot();

    // The snapshot of `entries` (as AgentGit::prepare() listed them) for the repository held by
    // `pins`; none, with `failure` saying why, when the folder cannot be made or git would read the
    // written file differently from the entries.
    static std::shared_ptr<const ConfigSnapshot> take(const PinnedFolders& pins, const QList<ConfigEntry>& entries,
                                                      QString& failure);

    // The folder, open (O_PATH): git is given it as /proc/self/fd/N.
    int folder() const { return folder_; }

    // Removes the snapshot folders of this user's processes that have ended (a kill in the middle
    // of an action leaves one, holding the remote's URL and whatever token it carries).
    static void removeLeftovers();

private:
    ConfigSnapshot();
    QTemporaryDir dir_;
    int folder_ = -1;
};

// The configuration file that holds the repository's own entries of `entries`, in their order, as
// git itself would write them (an entry that was not UTF-8 cannot be told back, see take()). Includes are left out (what they brought in is among the entries),
// and so is the switch that would send git to a worktree file of its own.
QByteArray configFileText(const QList<ConfigEntry>& entries);

} // namespace AgentGit
