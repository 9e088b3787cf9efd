#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include <filesystem>

using namespace ToolHarness;

namespace {

// The uid that no test repository belongs to.
constexpr uid_t nobodyUid = 65534;

bool giveToNobody(const QString& folder)
{
    std::error_code error;
    const std::filesystem::path top(QFile::encodeName(folder).toStdString());
    if (::lchown(top.c_str(), nobodyUid, nobodyUid) != 0)
        return false;
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (::lchown(it->path().c_str(), nobodyUid, nobodyUid) != 0)
            return false;
    return !error;
}

} // namespace

// A repository another user owns: git refuses it ("dubious ownership") unless the user trusts it
// with safe.directory, which only the user sets. The agent's tools say git's reason, and a git
// action is refused before anything is filed for the user to confirm.
class RepositoryOwnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anotherUsersRepositoryIsRefusedWithGitsReason()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a test repository to another user");
        GitFixture fx;
        const GitFixture::Tracked theirs = fx.trackedClone(arg("theirs"));
        QVERIFY(giveToNobody(theirs.clone.path()));
        const QString folder = QFileInfo(theirs.clone.path()).canonicalFilePath();
        const QString reason = arg("fatal: detected dubious ownership in repository at '") + folder + arg("'");
        // Plain git says the same, and nothing of ours tells it to trust the folder.
        QString errors;
        QVERIFY(theirs.clone.tryGit({arg("status")}, nullptr, GitRepo::defaultDate(), &errors) != 0);
        QVERIFY2(errors.startsWith(reason), qPrintable(errors));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("theirs"), theirs.clone.path())};
        for (const char* tool : {"read_git_status", "read_git_remote", "read_git_branches", "read_git_commits"}) {
            const AgentResult read = h.result(arg(tool), {{"path", theirs.clone.path().toStdString()}});
            QVERIFY(!read.ok);
            QCOMPARE(read.errorCode.value_or(QString()), arg("error"));
            QVERIFY2(read.hint.value_or(QString()).startsWith(reason), qPrintable(read.hint.value_or(QString())));
        }
        for (const char* tool : {"git_fetch", "git_pull_ff_only", "git_push"}) {
            const AgentResult refused = h.result(arg(tool), {{"repoId", "r1"}});
            QCOMPARE(refused.errorCode.value_or(QString()), arg("error"));
            QVERIFY2(refused.hint.value_or(QString()).startsWith(reason), qPrintable(refused.hint.value_or(QString())));
        }
        QVERIFY(h.store.proposals().empty());
        QFile global(fx.home() + arg("/.gitconfig"));
        QVERIFY(!global.open(QIODevice::ReadOnly) || !global.readAll().toLower().contains("safe"));
    }
};

TARNWICK_TEST(RepositoryOwnerTest)

#include "RepositoryOwnerTest.moc"
