// Load and flush of a heavy year of history (200 repositories, about 200 000 commits), against the
// limits the machine sets: simdjson's DOM parse of the same bytes already in memory, and writing the
// same bytes to files with fsync.
//
// The load and the parse each run in fresh processes of this program (`--load <dir>`, `--parse
// <dir>`), three times, best figures kept. Each is timed twice there: once on memory the process
// has never touched (cold_*), then, best of several rounds, on memory it has used before (the
// store loading again after its first copy is gone, the parser reusing its buffers). load_ratio
// compares the second kind of figure, cold_load_ratio the first: on a virtual machine the first
// touch of fresh memory can cost more than the work, so only like is compared with like.
// Peak memory is measured from the clean heap of the first load: VmHWM is reset through
// /proc/self/clear_refs just before it, and the peak is VmHWM afterwards minus VmRSS before.
//
// A flush writes only files whose text changes: flush_ms is timed with the files removed first, so
// that all fifteen are written; rescan_flush_ms is the flush after what a scan of one repository
// whose working tree changed hands the store (its new snapshot; its commits of today, its open
// session and its day's activity as they were), best of several rounds.
//
// Prints: bench store load_ratio=<n> flush_ratio=<n> peak_mem_ratio=<n> load_ms=<n> flush_ms=<n>
//         rescan_flush_ms=<n> cold_load_ratio=<n> cold_load_ms=<n> parse_ms=<n> cold_parse_ms=<n>

#include "HeavyYear.h"
#include "Services/Store.h"
#include "Util/JsonWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {


using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

void resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// One repository scanned again after a file of its working tree changed: the pipeline's store calls
// for it, then the flush, timed.
double rescanFlush(Store& store, int round)
{
    const QString id = HeavyYear::repo(round % HeavyYear::repoCount);
    RepoSnapshot snapshot = *store.latestSnapshot(id);
    snapshot.id = QUuid::createUuid();
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    snapshot.files.modified += 1;
    std::vector<CommitRecord> today = store.commits(id, 3);
    std::vector<WorkSession> open = store.sessions(id);
    open.resize(std::min<std::size_t>(open.size(), 1));
    const std::vector<DayActivity> days = store.dayActivities(QStringLiteral("2025-06-01"));

    const auto start = Clock::now();
    store.upsertSnapshot(std::move(snapshot));
    store.upsertCommits(std::move(today));
    store.upsertSessions(std::move(open));
    for (const DayActivity& day : days)
        if (day.repoID == id)
            store.upsertDayActivity(day);
    store.flush();
    return msSince(start);
}

void writeRaw(const QString& path, const simdjson::padded_string& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::vector<simdjson::padded_string> readFiles(const QString& dir, std::size_t* totalBytes = nullptr)
{
    std::vector<simdjson::padded_string> files;
    for (const QString& name : Store::fileNames()) {
        auto loaded = simdjson::padded_string::load((dir + QLatin1Char('/') + name).toStdString());
        files.push_back(std::move(loaded.value()));
        if (totalBytes)
            *totalBytes += files.back().size();
    }
    return files;
}

// Both the store's load and simdjson's parse are measured twice, in a fresh process of their own:
// first with memory the process has never touched, then (the best of several rounds) with memory
// it has used before. On this virtual machine the first touch of a page is costly enough to
// decide a cold figure, so a ratio is taken only between figures measured the same way.
int loadChild(const QString& dir)
{
    long peak = 0;
    double coldMs = 0;
    {
        Store store(dir);
        const long before = statusKb("VmRSS");
        resetPeak();
        const auto start = Clock::now();
        store.load();
        coldMs = msSince(start);
        peak = statusKb("VmHWM") - before;
        if (store.commits(HeavyYear::repo(0)).size() != std::size_t(HeavyYear::commitsPerRepo))
            return 1;
    }
    double warmMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        Store store(dir);
        const auto start = Clock::now();
        store.load();
        warmMs = std::min(warmMs, msSince(start));
    }
    std::printf("%.3f %.3f %ld\n", coldMs, warmMs, peak);
    return 0;
}

int parseChild(const QString& dir)
{
    const std::vector<simdjson::padded_string> files = readFiles(dir);
    auto parseAll = [&](simdjson::dom::parser& parser) {
        const auto start = Clock::now();
        for (const auto& f : files) {
            simdjson::dom::element root;
            if (parser.parse(f).get(root))
                return -1.0;
        }
        return msSince(start);
    };
    simdjson::dom::parser parser;
    const double coldMs = parseAll(parser);
    double warmMs = 1e300;
    for (int round = 0; round < 5; ++round)
        warmMs = std::min(warmMs, parseAll(parser));
    if (coldMs < 0 || warmMs < 0) {
        std::fprintf(stderr, "simdjson could not parse a store file\n");
        return 1;
    }
    std::printf("%.3f %.3f\n", coldMs, warmMs);
    return 0;
}

// Runs this program as `--<mode> <dir>` three times; the smallest of each printed figure.
std::optional<std::vector<double>> bestOfChildren(const QString& mode, const QString& dir)
{
    std::vector<double> best;
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {mode, dir});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s process failed: %s\n", qPrintable(mode),
                         child.readAllStandardError().constData());
            return std::nullopt;
        }
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        best.resize(std::max(best.size(), std::size_t(parts.size())), 1e300);
        for (qsizetype i = 0; i < parts.size(); ++i)
            best[std::size_t(i)] = std::min(best[std::size_t(i)], parts[i].toDouble());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return loadChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--parse") == 0)
        return parseChild(QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // --keep leaves the files behind for `--load <dir>` runs of one's own (another allocator
    // setting, a profiler).
    if (argc == 2 && std::strcmp(argv[1], "--keep") == 0) {
        tmp.setAutoRemove(false);
        std::printf("files kept in %s\n", qPrintable(tmp.filePath(QStringLiteral("store"))));
    }
    const QString dir = tmp.filePath(QStringLiteral("store"));
    double flushMs = 1e300;
    double rescanFlushMs = 1e300;
    {
        Store store(dir);
        HeavyYear::writeSessions(dir);
        store.load();
        HeavyYear::fill(store);
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                for (const QString& name : Store::fileNames())
                    QFile::remove(dir + QLatin1Char('/') + name);
            const auto start = Clock::now();
            store.flush();
            flushMs = std::min(flushMs, msSince(start));
        }
        for (int round = 0; round < 5; ++round)
            rescanFlushMs = std::min(rescanFlushMs, rescanFlush(store, round));
    }

    std::size_t totalBytes = 0;
    std::vector<simdjson::padded_string> files = readFiles(dir, &totalBytes);

    double rawMs = 1e300;
    const QString rawDir = tmp.filePath(QStringLiteral("raw"));
    QDir().mkpath(rawDir);
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < files.size(); ++i)
            writeRaw(rawDir + QLatin1Char('/') + Store::fileNames()[i], files[i]);
        rawMs = std::min(rawMs, msSince(start));
    }
    files.clear();

    const auto parse = bestOfChildren(QStringLiteral("--parse"), dir);
    const auto load = bestOfChildren(QStringLiteral("--load"), dir);
    if (!parse || !load || parse->size() < 2 || load->size() < 3)
        return 1;
    const double coldParseMs = (*parse)[0], parseMs = (*parse)[1];
    const double coldLoadMs = (*load)[0], loadMs = (*load)[1], peakKb = (*load)[2];

    std::printf("files: %.1f MB in total, commits.json %.1f MB; raw write+fsync %.1f ms\n", double(totalBytes) / 1e6,
                double(QFileInfo(dir + QStringLiteral("/commits.json")).size()) / 1e6, rawMs);
    std::printf("simdjson DOM parse: %.1f ms, %.1f ms in a fresh process; store load: %.1f ms, %.1f ms in a fresh "
                "process\n",
                parseMs, coldParseMs, loadMs, coldLoadMs);
    std::printf("bench store load_ratio=%.2f flush_ratio=%.2f peak_mem_ratio=%.2f load_ms=%.1f flush_ms=%.1f "
                "rescan_flush_ms=%.1f cold_load_ratio=%.2f cold_load_ms=%.1f parse_ms=%.1f cold_parse_ms=%.1f\n",
                loadMs / parseMs, flushMs / rawMs, peakKb * 1024.0 / double(totalBytes), loadMs, flushMs, rescanFlushMs,
                coldLoadMs / coldParseMs, coldLoadMs, parseMs, coldParseMs);
    return 0;
}
