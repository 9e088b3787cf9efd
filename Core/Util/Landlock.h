#pragma once

#include <QString>

#include <memory>

// The kernel's file-system boundary for one child process (Landlock: unprivileged, Linux 5.13 and
// later). A ruleset is built here, in the parent, from paths and open descriptors; the process
// runner hands it to the child, which applies it between fork and exec (Shell.h). Whatever the child
// and every process it starts then open is checked by the kernel against the rules, wherever the
// name they used led: a link, a /proc path or a rename can take a name elsewhere, never the access.
namespace Landlock {

// The Landlock ABI version the kernel offers, 0 when it has none or it is switched off. Versions
// below 2 count as none: there every rename into another folder is refused, and git writes its
// objects that way. TARNWICK_NO_LANDLOCK=1 in the environment also answers 0, so that a test can
// see the application on a kernel without it.
int abi();

// What a rule lets the confined process do below a folder (or with one file).
enum Access : unsigned {
    read = 1u << 0,    // open files for reading, list folders
    write = 1u << 1,   // create, change, rename and remove files and folders
    execute = 1u << 2, // start programs
};

class Ruleset {
public:
    // Whether the confined process may open TCP connections and ports. Only kernels with Landlock's
    // network rules (ABI 4 and later) can take them away; older ones leave the network as it is.
    enum class Network { allowed, none };

    // An empty ruleset that handles every file-system right of the kernel's ABI: nothing is allowed
    // until a rule says so. Not valid() when abi() is 0 or the kernel refuses.
    explicit Ruleset(Network network = Network::allowed);
    ~Ruleset();
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Allows `access` below the folder, or on the file, that `path` leads to now. A path that does
    // not exist is no error (nothing is allowed for it); false only when the kernel refused the rule.
    bool allow(const QString& path, unsigned access);
    // The same for an open descriptor (O_PATH is enough).
    bool allow(int fd, unsigned access);
    // The descriptor the child applies (close-on-exec).
    int fd() const { return m_fd; }
    // Whether the kernel holds the confined process to no TCP at all.
    bool closesNetwork() const { return m_closesNetwork; }

private:
    int m_fd = -1;
    unsigned long long m_handled = 0;
    bool m_closesNetwork = false;
};

} // namespace Landlock
