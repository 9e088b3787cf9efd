#include "Landlock.h"

#include <QFile>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Rights of later ABIs than the installed header knows.
constexpr unsigned long long accessTruncate = 1ULL << 14; // ABI 3
constexpr unsigned long long accessIoctlDev = 1ULL << 15; // ABI 5
constexpr unsigned long long netBindTcp = 1ULL << 0;      // ABI 4
constexpr unsigned long long netConnectTcp = 1ULL << 1;   // ABI 4

// The ruleset's attributes as ABI 4 has them; the installed header may stop at the file system.
struct RulesetAttr {
    unsigned long long handledAccessFs;
    unsigned long long handledAccessNet;
};

constexpr unsigned long long readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr unsigned long long writeRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                           LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM |
                                           LANDLOCK_ACCESS_FS_REFER | accessTruncate;
// Only these may be given for a file rather than a folder.
constexpr unsigned long long fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                          LANDLOCK_ACCESS_FS_READ_FILE | accessTruncate | accessIoctlDev;

// Every file-system right of an ABI version, as the kernel documents them: REFER from 2, TRUNCATE
// from 3, IOCTL_DEV from 5.
unsigned long long handledBy(int abi)
{
    unsigned long long rights =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
        LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
        LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
        LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= accessTruncate;
    if (abi >= 5)
        rights |= accessIoctlDev;
    return rights;
}

int kernelAbi()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    // ENOSYS: no Landlock in this kernel; EOPNOTSUPP: built in but switched off at boot.
    return version < 0 ? 0 : static_cast<int>(version);
}

} // namespace

namespace Landlock {

int abi()
{
    static const int offered = kernelAbi();
    if (qEnvironmentVariableIntValue("TARNWICK_NO_LANDLOCK") == 1)
        return 0;
    return offered >= 2 ? offered : 0;
}

Ruleset::Ruleset(Network network)
{
    const int version = abi();
    if (version == 0)
        return;
    m_handled = handledBy(version);
    // Handled and given no rule: neither connect nor bind is allowed on any port.
    m_closesNetwork = network == Network::none && version >= 4;
    RulesetAttr attr{m_handled, m_closesNetwork ? netBindTcp | netConnectTcp : 0};
    m_fd = static_cast<int>(
        syscall(SYS_landlock_create_ruleset, &attr, m_closesNetwork ? sizeof attr : sizeof attr.handledAccessFs, 0u));
}

Ruleset::~Ruleset()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Ruleset::allow(const QString& path, unsigned access)
{
    if (!valid())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool added = allow(fd, access);
    ::close(fd);
    return added;
}

bool Ruleset::allow(int fd, unsigned access)
{
    if (!valid())
        return false;
    unsigned long long rights = 0;
    if (access & Access::read)
        rights |= readRights;
    if (access & Access::write)
        rights |= writeRights;
    if (access & Access::execute)
        rights |= LANDLOCK_ACCESS_FS_EXECUTE;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode))
        rights &= fileRights;
    // Rights the kernel's ABI lacks are dropped.
    rights &= m_handled;
    if (rights == 0)
        return true;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    return syscall(SYS_landlock_add_rule, m_fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0u) == 0;
}

} // namespace Landlock
