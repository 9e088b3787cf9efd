// Feeds arbitrary bytes to every reader of a repository's text: a remote's URL and its masking,
// HEAD and its reflog, a ".git" file, "commondir", the repository's configuration file and git's
// listing of it, and what git prints for the log, the branches and the status. A tracked
// repository is anyone's to write, so beyond "no crash, no sanitizer report, no time-out" each
// input is held to the bounds the readers promise:
//  - a URL past GitRemoteURL::maxBytes is not read: no part of it is shown;
//  - a commit's texts are held to their limit, however long the line.
//
// TARNWICK_FUZZ_KIND names the text to fuzz (see `kinds` below); without it the first byte of each
// input picks the kind. With TARNWICK_FUZZ_SEEDS=<folder> the program writes one small valid input
// per kind into <folder>/<kind>/ and exits: a starting corpus.

#include "Agent/AgentGit.h"
#include "Agent/AgentGitLocation.h"
#include "Git/GitCommand.h"
#include "Git/GitDirectory.h"
#include "Git/GitParsing.h"
#include "Git/GitRemoteURL.h"
#include "Git/GitScanner.h"
#include "Sync/RepoMapper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* promise, std::string_view input)
{
    std::fprintf(stderr, "broken promise: %s\ninput (%zu bytes): %.*s\n", promise, input.size(),
                 int(std::min<std::size_t>(input.size(), 4096)), input.data());
    std::abort();
}

QString text(std::string_view input)
{
    return QString::fromUtf8(input.data(), qsizetype(input.size()));
}

QByteArray bytes(std::string_view input)
{
    return QByteArray(input.data(), qsizetype(input.size()));
}

// A repository made once per process: "work" with its ".git" folder, and "linked", whose ".git" is
// the file under test. Each input replaces one file and puts it back afterwards.
struct Repository {
    QTemporaryDir dir;
    QString work;
    QString gitDir;
    QString linked;

    Repository()
    {
        work = dir.path() + QStringLiteral("/work");
        gitDir = work + QStringLiteral("/.git");
        linked = dir.path() + QStringLiteral("/linked");
        for (const QString& folder : {gitDir + QStringLiteral("/objects"), gitDir + QStringLiteral("/refs/heads"),
                                      gitDir + QStringLiteral("/logs"), linked})
            QDir().mkpath(folder);
        write(QStringLiteral("HEAD"), "ref: refs/heads/main\n");
        write(QStringLiteral("config"), defaultConfig);
    }

    static constexpr char defaultConfig[] = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n"
                                            "[remote \"origin\"]\n\turl = https://github.com/o/r.git\n";

    void write(const QString& name, std::string_view content) const
    {
        QFile file(gitDir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content.data(), qint64(content.size())) != qint64(content.size()))
            std::abort();
    }
    void writeLinkedGitFile(std::string_view content) const
    {
        QFile file(linked + QStringLiteral("/.git"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content.data(), qint64(content.size())) != qint64(content.size()))
            std::abort();
    }
    QStringList roots() const { return {dir.path()}; }
};

Repository& repository()
{
    static Repository* made = new Repository; // lives as long as the process
    return *made;
}

void everythingLocated(const QString& folder)
{
    const Repository& r = repository();
    const AgentGitLocation::Found found = AgentGitLocation::locate(folder, r.roots());
    if (found.outcome == AgentGitLocation::Outcome::found) {
        AgentGitLocation::currentBranch(found.location);
        AgentGitLocation::plainOriginURL(found.location);
        AgentGitLocation::configIsPlain(found.location);
    }
    if (const auto folders = GitDirectory::resolve(folder)) {
        GitDirectory::isPlain(folder, *folders);
        GitDirectory::lastHeadMove(*folders);
        GitDirectory::mayHaveRef(*folders, "refs/heads/main");
    }
    GitCommand::irregularRepositoryFile(folder);
    AgentGitLocation::gitFolderNamedIn(folder);
}

void url(std::string_view input)
{
    const QString written = text(input);
    const GitRemoteURL read = GitRemoteURL::parse(written);
    const QString plain = read.withoutSecrets();
    const QString review = read.reviewText();
    read.maskedIn(QStringLiteral("fatal: unable to access '") + written + QStringLiteral("': 404"));
    if (read.tooLong() != GitRemoteURL::isTooLong(written))
        broken("a URL is refused exactly when it is past the bound", input);
    if (read.tooLong() && (plain.size() > 100 || review.size() > 100 || read.problem().isEmpty()))
        broken("a URL past the bound is named by its length only, with the reason", input);
    // What is stored and shown is read again later.
    GitRemoteURL::parse(plain).withoutSecrets();
    GitRemoteURL::parse(review);
    RepoMapper::ownerRepo(written);
    RepoMapper::withoutCredentials(written);
}

void head(std::string_view input)
{
    const Repository& r = repository();
    GitDirectory::symbolicTarget(bytes(input));
    r.write(QStringLiteral("HEAD"), input);
    everythingLocated(r.work);
    GitDirectory::branchState(QString(), r.work);
    r.write(QStringLiteral("HEAD"), "ref: refs/heads/main\n");
}

void reflog(std::string_view input)
{
    const Repository& r = repository();
    r.write(QStringLiteral("logs/HEAD"), input);
    if (const auto folders = GitDirectory::resolve(r.work))
        GitDirectory::lastHeadMove(*folders);
    r.write(QStringLiteral("logs/HEAD"), "");
}

void gitFile(std::string_view input)
{
    const Repository& r = repository();
    r.writeLinkedGitFile(input);
    everythingLocated(r.linked);
}

void commondir(std::string_view input)
{
    const Repository& r = repository();
    r.write(QStringLiteral("commondir"), input);
    everythingLocated(r.work);
    AgentGitLocation::commonDirOf(r.gitDir);
    AgentGitLocation::enclosingGitFolder(r.gitDir + QStringLiteral("/refs"));
    QFile::remove(r.gitDir + QStringLiteral("/commondir"));
}

void configFile(std::string_view input)
{
    const Repository& r = repository();
    r.write(QStringLiteral("config"), input);
    everythingLocated(r.work);
    r.write(QStringLiteral("config"), Repository::defaultConfig);
}

void configListing(std::string_view input)
{
    const Repository& r = repository();
    const QList<GitCommand::ConfigEntry> entries = GitCommand::parseConfig(text(input));
    GitCommand::filterDriverNames(entries);
    GitCommand::statusGuard(r.work, entries);
    if (const auto origin = GitScanner::originURL(r.work, entries); origin && *origin)
        RepoMapper::withoutCredentials(**origin);
    // The agent's listing: with scopes and origins, and without.
    AgentGit::parseConfigList(bytes(input), true);
    const QList<AgentGit::ConfigEntry> plain = AgentGit::parseConfigList(bytes(input), false);
    AgentGit::localTransport(plain, QStringLiteral("main"));
}

void log(std::string_view input)
{
    for (const CommitRecord& c : GitParsing::commits(text(input), QStringLiteral("/r"), QStringLiteral("main"))) {
        for (const QString* field : {&c.message, &c.authorName, &c.authorEmail})
            if (field->toUtf8().size() > GitParsing::commitFieldLimit)
                broken("a commit's texts are held to their limit", input);
    }
}

void branches(std::string_view input)
{
    GitScanner::parseBranchList(text(input));
    GitParsing::trackCounts(text(input));
    GitParsing::aheadBehind(text(input));
}

void status(std::string_view input)
{
    const QString output = text(input);
    GitParsing::fileCounts(output, false);
    GitParsing::fileCounts(output, true);
    const GitParsing::BranchStatus branch = GitParsing::branchStatus(output);
    GitParsing::fileCounts(branch.porcelainV1, false);
    // Only names below the work tree are looked at (lstat), whatever the lines say.
    GitScanner::newestChangeMtime(output, repository().work, QDateTime::currentDateTimeUtc());
}

struct Kind {
    const char* name;
    void (*check)(std::string_view);
    std::string_view seed;
};

using namespace std::string_view_literals;

const Kind kinds[] = {
    {"url", url, "https://user:token@github.com:443/o/r.git?x=1#f"sv},
    {"head", head, "ref: refs/heads/main\n"sv},
    {"reflog", reflog,
     "0000000000000000000000000000000000000000 1111111111111111111111111111111111111111 A <a@b> 1700000000 +0000\t"
     "commit (initial): First\n"sv},
    {"gitfile", gitFile, "gitdir: ../work/.git\n"sv},
    {"commondir", commondir, "../..\n"sv},
    {"configfile", configFile, std::string_view(Repository::defaultConfig)},
    {"config", configListing,
     "remote.origin.url\nhttps://github.com/o/r.git\0url.https://github.com/.insteadof\ngh:\0filter.lfs.clean\ngit-lfs "
     "clean\0"sv},
    {"log", log,
     "1111111111111111111111111111111111111111\0"
     "1111111\0A\0a@b\0"
     "2024-05-01T22:00:00Z\0Subject\n"sv},
    {"branches", branches,
     "main\0origin/main\0"
     "1111111111111111111111111111111111111111\0"
     "2024-05-01T22:00:00+02:00\0ahead 1\n"sv},
    {"status", status,
     "# branch.oid 1111111111111111111111111111111111111111\0# branch.head main\0# branch.upstream origin/main\0"
     "# branch.ab +1 -0\0"
     "1 .M N... 100644 100644 100644 1111111111111111111111111111111111111111 "
     "1111111111111111111111111111111111111111 a.txt\0? new.txt\0"sv},
};
constexpr std::size_t kindCount = sizeof kinds / sizeof kinds[0];
const Kind* chosen = nullptr;

void writeSeeds(const QString& folder)
{
    // A URL past the bound that once took one stack frame per helper name and a copy of the rest.
    QDir().mkpath(folder + QStringLiteral("/url"));
    QFile helpers(folder + QStringLiteral("/url/helpers"));
    const QByteArray chain = QByteArray("a::").repeated(20000) + "x";
    if (!helpers.open(QIODevice::WriteOnly) || helpers.write(chain) != chain.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(helpers.fileName()));
        std::exit(1);
    }
    for (const Kind& kind : kinds) {
        const QString dir = folder + QLatin1Char('/') + QString::fromLatin1(kind.name);
        QDir().mkpath(dir);
        QFile out(dir + QStringLiteral("/seed"));
        const qint64 length = qint64(kind.seed.size());
        if (!out.open(QIODevice::WriteOnly) || out.write(kind.seed.data(), length) != length) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            std::exit(1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("TARNWICK_FUZZ_SEEDS")) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    if (const char* name = std::getenv("TARNWICK_FUZZ_KIND")) {
        for (const Kind& kind : kinds)
            if (std::strcmp(kind.name, name) == 0)
                chosen = &kind;
        if (!chosen) {
            std::fprintf(stderr, "TARNWICK_FUZZ_KIND: no text kind \"%s\"\n", name);
            std::exit(1);
        }
    }
    repository();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const Kind* kind = chosen;
    if (!kind) {
        if (input.empty())
            return 0;
        kind = &kinds[static_cast<unsigned char>(input.front()) % kindCount];
        input.remove_prefix(1);
    }
    kind->check(input);
    return 0;
}
