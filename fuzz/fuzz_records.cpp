// Feeds arbitrary bytes to the readers of our files: config.json and the fifteen store files.
// Beyond "no crash, no sanitizer report", each input is held to the promises the files rely on:
//  - a file read in pieces (as large store files are) gives what reading it whole gives, or the
//    caller falls back to the whole reading: never records the whole reading refuses;
//  - whatever reads can be written, and what is written reads back to the very same text.
//
// TARNWICK_FUZZ_KIND names the file kind to fuzz ("config.json", "commits.json", ...); without it
// the first byte of each input picks the kind. With TARNWICK_FUZZ_SEEDS=<folder> the program writes
// one small valid file per kind into <folder>/<kind>/ and exits: a starting corpus.

#include "Models/AppConfig.h"
#include "Services/ArrayPieces.h"
#include "Services/ConfigService.h"
#include "Services/Store.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QDir>
#include <QFile>

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void broken(const char* promise, std::string_view input)
{
    std::fprintf(stderr, "broken promise: %s\ninput (%zu bytes): %.*s\n", promise, input.size(), int(input.size()),
                 input.data());
    std::abort();
}

template <class R> std::string written(const std::vector<R>& records, std::string_view input)
{
    JsonWriter w(JsonWriter::Style::Pretty);
    w.recordArray(records);
    if (!w.ok())
        broken("records that were read can be written", input);
    return w.take();
}

// Small segments and pieces, so that inputs of a few kilobytes cross several of each.
constexpr std::size_t segmentBytes = 512;
constexpr std::size_t pieceBytes = 48;

// Keeps the calling thread on the processor it runs on while alive: the piece readers then run on
// the caller's thread alone. Starting the store's pool of reader threads for each input of a few
// kilobytes would cost a hundred times the reading; between inputs the scheduler moves us freely.
class OneProcessor {
public:
    OneProcessor()
    {
        m_saved = ::sched_getaffinity(0, sizeof m_allowed, &m_allowed) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(::sched_getcpu(), 0), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor()
    {
        if (m_saved)
            ::sched_setaffinity(0, sizeof m_allowed, &m_allowed);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_allowed;
    bool m_saved = false;
};

template <class R> void storeFile(std::string_view input)
{
    const Result<std::vector<R>> whole = Json::decodeArray<R>(input);

    const OneProcessor oneProcessor;
    std::vector<char> buffer(ArrayPieces::segmentsBytes(segmentBytes));
    std::size_t offset = 0;
    const auto pieces = ArrayPieces::readSegments<R>(buffer.data(), segmentBytes, pieceBytes,
                                                     [&](char* to, std::size_t count) -> std::optional<std::size_t> {
                                                         const std::size_t n = std::min(count, input.size() - offset);
                                                         std::memcpy(to, input.data() + offset, n);
                                                         offset += n;
                                                         return n;
                                                     });
    if (pieces) {
        if (!whole.ok())
            broken("pieces never read a file that does not read whole", input);
        std::vector<R> joined;
        for (const auto& piece : *pieces)
            joined.insert(joined.end(), piece.begin(), piece.end());
        if (written(joined, input) != written(whole.value(), input))
            broken("pieces read what the whole file reads", input);
    }
    if (!whole.ok())
        return;

    const std::string text = written(whole.value(), input);
    const Result<std::vector<R>> again = Json::decodeArray<R>(text);
    if (!again.ok())
        broken("written text reads back", text);
    if (written(again.value(), text) != text)
        broken("written text reads back to the same text", text);
}

std::string writtenConfig(const AppConfig& config, std::string_view input)
{
    JsonWriter w(JsonWriter::Style::Pretty);
    config.toJson(w);
    if (!w.ok())
        broken("a configuration that was read can be written", input);
    return w.take();
}

void configFile(std::string_view input)
{
    const Result<AppConfig> config = ConfigService::decode(input);
    if (!config.ok())
        return;
    const std::string text = writtenConfig(config.value(), input);
    const Result<AppConfig> again = ConfigService::decode(text);
    if (!again.ok())
        broken("written configuration reads back", text);
    if (writtenConfig(again.value(), text) != text)
        broken("written configuration reads back to the same text", text);
}

struct Kind {
    const char* file;
    void (*check)(std::string_view);
    std::string (*seed)();
};

template <class R> std::string storeSeed()
{
    JsonWriter w(JsonWriter::Style::Pretty);
    w.recordArray(std::vector<R>(2));
    return w.take();
}

std::string configSeed()
{
    AppConfig config;
    RepoConfig repo;
    repo.id = repo.name = repo.localPath = QStringLiteral("/home/dev/src/app");
    repo.addedAt = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    config.repositories.push_back(repo);
    config.scanFolders = {QStringLiteral("/home/dev/src")};
    JsonWriter w(JsonWriter::Style::Pretty);
    config.toJson(w);
    return w.take();
}

template <class R> constexpr Kind store(const char* file)
{
    return {file, &storeFile<R>, &storeSeed<R>};
}

const Kind kinds[] = {
    {"config.json", &configFile, &configSeed},    store<RepoSnapshot>("repos.json"),
    store<CommitRecord>("commits.json"),          store<WorkSession>("sessions.json"),
    store<DayActivity>("day_activity.json"),      store<DailyJournal>("journals.json"),
    store<ReminderEvent>("reminders.json"),       store<GitHubAccount>("accounts.json"),
    store<RemoteRepository>("remote_repos.json"), store<RepositoryMapping>("mappings.json"),
    store<BranchRecord>("branches.json"),         store<SyncState>("sync_states.json"),
    store<ProjectHealthSnapshot>("health.json"),  store<PendingProposal>("proposals.json"),
    store<AuditLogEntry>("agent_audit.json"),     store<ProjectMetadata>("project_metadata.json"),
};
constexpr std::size_t kindCount = std::size(kinds);

const Kind* chosen = nullptr;

void writeSeeds(const QString& folder)
{
    for (const Kind& kind : kinds) {
        const QString dir = folder + QLatin1Char('/') + QString::fromLatin1(kind.file);
        QDir().mkpath(dir);
        QFile out(dir + QStringLiteral("/seed.json"));
        const std::string text = kind.seed();
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            std::exit(1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every kind must be one of the store's files, or config.json.
    if (kindCount != Store::fileNames().size() + 1)
        std::abort();
    if (const char* seeds = std::getenv("TARNWICK_FUZZ_SEEDS")) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    if (const char* name = std::getenv("TARNWICK_FUZZ_KIND")) {
        for (const Kind& kind : kinds)
            if (std::strcmp(kind.file, name) == 0)
                chosen = &kind;
        if (!chosen) {
            std::fprintf(stderr, "TARNWICK_FUZZ_KIND: no file kind \"%s\"\n", name);
            std::exit(1);
        }
    }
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
