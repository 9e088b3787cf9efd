#include "Services/ConfigService.h"

#include "ConfigFiles.h"
#include "TestRegistry.h"
#include "Util/JsonWriter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace {

// Collects what the "store" category logs while it lives.
class StoreLog {
public:
    StoreLog()
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&StoreLog::handle);
    }
    ~StoreLog() { qInstallMessageHandler(m_previous); }

    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtCriticalMsg && qstrcmp(context.category, "net.orvelsoft.tarnwick.store") == 0) {
            std::lock_guard lock(s_mutex);
            s_lines << message;
        }
    }

    QtMessageHandler m_previous;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

const QString kUnreadable = QStringLiteral("config.json unreadable — quarantined, running on defaults: ");
const QString kWriteFailed = QStringLiteral("config.json write failed: ");

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string textOf(const AppConfig& c)
{
    return Json::encode(c);
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The configuration file against real files in temporary folders.
class ConfigServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchWritesTheDefaultsInAPrivateFolder()
    {
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("share/Tarnwick"));
        const QString path = dir + QStringLiteral("/config.json");
        ConfigService service(path);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY(!QFileInfo::exists(path));

        StoreLog log;
        QCOMPARE(textOf(service.load()), defaultText());
        QCOMPARE(contentOf(path).toStdString(), defaultText());
        QStringList keys;
        const auto written = nlohmann::ordered_json::parse(contentOf(path).toStdString());
        for (const auto& item : written.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys.size(), 16);
        QCOMPARE(keys.first(), QStringLiteral("accounts"));
        QCOMPARE(keys.last(), QStringLiteral("theme"));
        QVERIFY(log.lines().isEmpty());
    }

    // A readable file is never written by load, even when keys took their defaults.
    void readableFileIsLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("one key") << QByteArray("{ \"didOnboard\" : true, \"futureKey\": [1] }\n");
        // Some editors save UTF-8 with a byte-order mark in front.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{ \"didOnboard\" : true }\n");
    }

    void readableFileIsLeftUntouched()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putFile(path, bytes);
        ConfigService service(path);
        const AppConfig c = service.load();
        QCOMPARE(contentOf(path), bytes);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("config.json")});
        QCOMPARE(service.setAsideFile(), std::nullopt);
        AppConfig expected;
        expected.didOnboard = bytes.contains("didOnboard");
        if (bytes.contains("futureKey"))
            expected.keptMembers["futureKey"] = "[1]";
        QCOMPARE(QString::fromStdString(textOf(c)), QString::fromStdString(textOf(expected)));
    }

    void undecodableFileIsQuarantinedAndTheDefaultsAreNotSaved_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut off") << QByteArray("{\"didOnboard\": true, \"scanFol");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("byte-order mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF{}");
        QTest::newRow("byte-order mark after a blank") << QByteArray(" \xEF\xBB\xBF{}");
        QTest::newRow("not json") << QByteArray("didOnboard = true");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("trailing content") << QByteArray("{} {}");
        QTest::newRow("reminders lacking a key")
            << QByteArray(R"({"reminders":{"behindRemote":true,"commitAfterWorkMinutes":60,"endDayReview":true,)"
                          R"("needsCommit":true,"needsPush":true,"pushAfterMinutes":120,"staleDirty":true}})");
        QTest::newRow("number as text") << QByteArray(R"({"scanIntervalMinutes":"10"})");
        QTest::newRow("repository without addedAt")
            << QByteArray(R"({"repositories":[{"id":"/r","name":"r","localPath":"/r"}]})");
        // Read leniently these would be the defaults, and the next save would replace them.
        QTest::newRow("another version's layout")
            << QByteArray(R"({"formatVersion": 2, "settings": {"didOnboard": true, "repositories": []}})");
        QTest::newRow("nothing but unknown keys") << QByteArray(R"({"colour":"blue"})");
    }

    void undecodableFileIsQuarantinedAndTheDefaultsAreNotSaved()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putFile(path, bytes);
        ConfigService service(path);

        StoreLog log;
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const AppConfig c = service.load();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(textOf(c), defaultText());

        const QStringList names = entries(dir.path());
        QCOMPARE(names.size(), 1);
        const QString prefix = QStringLiteral("config.json.corrupt-");
        QVERIFY2(names[0].startsWith(prefix), qPrintable(names[0]));
        const qint64 seconds = names[0].mid(prefix.size()).toLongLong();
        QVERIFY(seconds >= before && seconds <= after);
        QCOMPARE(contentOf(dir.filePath(names[0])), bytes);
        // Which file went aside and where its copy is: what the user is told.
        QCOMPARE(service.setAsideFile(), std::optional<FileSetAside>(FileSetAside{path, dir.filePath(names[0])}));

        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].startsWith(kUnreadable), qPrintable(log.lines()[0]));
        QVERIFY(log.lines()[0].size() > kUnreadable.size());

        // The next save writes a fresh file; the quarantined bytes stay as they were.
        service.save(c);
        QCOMPARE(contentOf(path).toStdString(), defaultText());
        QCOMPARE(contentOf(dir.filePath(names[0])), bytes);
    }

    // A value of the right form that its setting cannot hold costs that setting alone: it runs on
    // its default, the place is named, and every other setting (the repositories above all) stays.
    // A record missing what it requires, or a value of another form, still sets the file aside.
    void valueOutOfRangeCostsThatValueAlone_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("passedOver");
        QTest::newRow("permission level -1")
            << "/agent/permissionLevel" << QByteArray("-1") << "agent.permissionLevel: no permission level -1";
        QTest::newRow("permission level 4")
            << "/agent/permissionLevel" << QByteArray("4") << "agent.permissionLevel: no permission level 4";
        QTest::newRow("scan interval 0") << "/scanIntervalMinutes" << QByteArray("0")
                                         << "scanIntervalMinutes: no scan interval of 0 minutes";
        QTest::newRow("unknown theme") << "/theme" << QByteArray(R"("neon")") << "theme: unknown value \"neon\"";
        QTest::newRow("unknown sync interval")
            << "/sync/interval" << QByteArray(R"("weekly")") << "sync.interval: unknown value \"weekly\"";
        QTest::newRow("unknown provider")
            << "/ai/provider" << QByteArray(R"("oracle")") << "ai.provider: unknown value \"oracle\"";
        QTest::newRow("a repository's priority") << "/repositories/0/priority" << QByteArray(R"("urgent")")
                                                 << "repositories[0].priority: unknown value \"urgent\"";
    }

    void valueOutOfRangeCostsThatValueAlone()
    {
        QFETCH(QString, pointer);
        QFETCH(QByteArray, value);
        QFETCH(QString, passedOver);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // A whole file as written, a repository in it, with the one value changed.
        AppConfig written;
        written.didOnboard = true;
        written.scanFolders = QStringList{QStringLiteral("/src")};
        RepoConfig repo;
        repo.id = repo.localPath = repo.name = QStringLiteral("/r");
        repo.addedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        written.repositories.push_back(repo);
        nlohmann::json file = nlohmann::json::parse(Json::encode(written));
        file[nlohmann::json::json_pointer(pointer.toStdString())] = nlohmann::json::parse(value.toStdString());
        const QByteArray bytes = QByteArray::fromStdString(file.dump());
        putFile(path, bytes);
        ConfigService service(path);

        const AppConfig c = service.load();
        QCOMPARE(service.setAsideFile(), std::nullopt);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("config.json")});
        QCOMPARE(service.valuesPassedOver(), QStringList{passedOver});
        // The setting passed over runs on its default; every other one is as written.
        QCOMPARE(textOf(c), textOf(written));
        // Nothing is written until the next save, which writes a file that reads without a note.
        QCOMPARE(contentOf(path), bytes);
        QVERIFY(service.save(c));
        ConfigService again(path);
        again.load();
        QCOMPARE(again.valuesPassedOver(), QStringList());
    }

    // A value no setting can hold is never written: the save fails and names the place, the file
    // keeps what it held. A choice cast from "no entry" (-1) once reached the writer this way.
    void refusedValueIsNeverWritten_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("permission level") << 0 << "agent.permissionLevel: no permission level -1";
        QTest::newRow("scan interval") << 1 << "scanIntervalMinutes: no scan interval of 0 minutes";
        QTest::newRow("priority") << 2 << "repositories[0].priority: no choice numbered -1";
        QTest::newRow("sync interval") << 3 << "sync.interval: no choice numbered -1";
        QTest::newRow("theme") << 4 << "theme: no choice numbered 3";
    }

    void refusedValueIsNeverWritten()
    {
        QFETCH(int, fault);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        ConfigService service(path);
        AppConfig good;
        RepoConfig repo;
        repo.id = repo.localPath = repo.name = QStringLiteral("/r");
        repo.addedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        good.repositories.push_back(repo);
        QVERIFY(service.save(good));
        const QByteArray before = contentOf(path);

        AppConfig bad = good;
        switch (fault) {
        case 0:
            bad.agent.permissionLevel = AgentPermissionLevel(-1);
            break;
        case 1:
            bad.scanIntervalMinutes = 0;
            break;
        case 2:
            bad.repositories[0].priority = RepoConfig::Priority(-1);
            break;
        case 3:
            bad.sync.interval = SyncPrefs::Interval(-1);
            break;
        case 4:
            bad.theme = AppConfig::ThemePref(3);
            break;
        }
        QCOMPARE(bad.refusedValue(), std::optional<QString>(why));
        StoreLog log;
        QVERIFY(!service.save(bad));
        QVERIFY(service.writeFailure());
        QVERIFY2(service.writeFailure()->reason.contains(why), qPrintable(service.writeFailure()->reason));
        QCOMPARE(contentOf(path), before);
        QCOMPARE(good.refusedValue(), std::nullopt);
    }

    // Something that exists but cannot be read may hold the user's good settings: the service runs
    // on defaults and never writes over it. Tests run as root, for whom no permission bit blocks a
    // read, so the rows put a folder or a FIFO in the file's place; the permission row runs for
    // other users only.
    void unreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in its place") << "folder";
        QTest::newRow("fifo in its place") << "fifo";
        QTest::newRow("no read permission") << "permission";
    }

    void unreadableFileIsNeverOverwritten()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        const QByteArray original("{\"didOnboard\":true}");
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            if (::geteuid() == 0)
                QSKIP("root reads files whatever their permissions");
            putFile(path, original);
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        }
        ConfigService service(path);

        StoreLog log;
        QCOMPARE(textOf(service.load()), defaultText());
        AppConfig changed;
        changed.didOnboard = true;
        service.save(changed);

        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("config.json")});
        const QFileInfo info(path);
        if (kind == QLatin1String("folder"))
            QVERIFY(info.isDir());
        else if (kind == QLatin1String("fifo"))
            QVERIFY(!info.isFile() && !info.isDir() && info.exists());
        else
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner) && contentOf(path) == original);
        QCOMPARE(log.lines().size(), 2);
        QVERIFY2(log.lines()[0].startsWith(QStringLiteral("config.json could not be read")),
                 qPrintable(log.lines()[0]));
        QVERIFY2(log.lines()[1].startsWith(kWriteFailed), qPrintable(log.lines()[1]));
    }

    // When the bad file cannot be moved aside it stays in place, and no save may replace it.
    void fileThatCannotBeQuarantinedIsNeverOverwritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        const QByteArray bytes("{\"theme\":5}");
        putFile(path, bytes);
        // Every quarantine name of the next seconds is taken, and a quarantine never replaces one.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (qint64 s = now; s < now + 30; ++s)
            putFile(path + QStringLiteral(".corrupt-") + QString::number(s), "earlier");
        ConfigService service(path);

        StoreLog log;
        QCOMPARE(textOf(service.load()), defaultText());
        service.save(AppConfig());
        QCOMPARE(contentOf(path), bytes);
        QVERIFY(log.lines().size() >= 2);
        QVERIFY(log.lines().first().startsWith(kUnreadable));
        QVERIFY(log.lines().last().startsWith(kWriteFailed));

        // Once the file is fixed by hand, a load reads it and saves work again.
        putFile(path, "{\"theme\":\"dark\"}");
        QCOMPARE(service.load().theme, AppConfig::ThemePref::dark);
        service.save(AppConfig());
        QCOMPARE(contentOf(path).toStdString(), defaultText());
    }

    // A size far beyond any configuration is refused before a byte is read: a sparse file of
    // 1 GiB costs nothing here, and loading it still answers at once.
    void oversizedFileIsSetAsideUnread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putFile(path, "{");
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), qint64(1) << 30), 0);
        ConfigService service(path);

        StoreLog log;
        QElapsedTimer timer;
        timer.start();
        const AppConfig c = service.load();
        QVERIFY2(timer.elapsed() < 5000, "the file was read");
        QCOMPARE(textOf(c), defaultText());
        const QStringList names = entries(dir.path());
        QCOMPARE(names.size(), 1);
        QVERIFY(names[0].startsWith(QStringLiteral("config.json.corrupt-")));
        QCOMPARE(QFileInfo(dir.filePath(names[0])).size(), qint64(1) << 30);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].startsWith(kUnreadable) && log.lines()[0].contains(QStringLiteral("1073741824 bytes")),
                 qPrintable(log.lines()[0]));
    }

    // A configuration kept by a dotfiles manager is a link: it is read through the link and saved
    // through it, the link staying in place and the file it names holding the new settings.
    void linkedFileIsSavedThroughTheLink()
    {
        QTemporaryDir root;
        const QString dotfiles = root.filePath(QStringLiteral("dotfiles"));
        const QString data = root.filePath(QStringLiteral("Tarnwick"));
        QVERIFY(QDir().mkpath(dotfiles));
        QVERIFY(QDir().mkpath(data));
        const QString target = dotfiles + QStringLiteral("/tarnwick.json");
        putFile(target, R"({"didOnboard": true, "scanFolders": ["/src"]})");
        const QString path = data + QStringLiteral("/config.json");
        QVERIFY(QFile::link(QStringLiteral("../dotfiles/tarnwick.json"), path));
        ConfigService service(path);

        AppConfig c = service.load();
        QVERIFY(c.didOnboard);
        c.scanFolders.append(QStringLiteral("/more"));
        QVERIFY(service.save(c));

        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contentOf(target).toStdString(), textOf(c));
        QCOMPARE(entries(data), QStringList{QStringLiteral("config.json")});
        QCOMPARE(entries(dotfiles), QStringList{QStringLiteral("tarnwick.json")});
        QCOMPARE(textOf(service.load()), textOf(c));
    }

    // Settings name accounts and folders: the file is the owner's alone, also one an older
    // version left readable by all.
    void fileIsKeptToItsOwner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        ConfigService service(path);
        service.load();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);

        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        service.load();
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    void saveThenLoadGivesTheSameConfiguration()
    {
        QTemporaryDir dir;
        ConfigService service(dir.filePath(QStringLiteral("config.json")));
        AppConfig c;
        c.didOnboard = true;
        c.scanFolders = {QStringLiteral("/home/dev/src")};
        RepoConfig r;
        r.id = r.localPath = r.name = QStringLiteral("/home/dev/src/tarn");
        r.addedAt = QDateTime::fromMSecsSinceEpoch(1740821400123, Qt::UTC);
        r.aliases = {QStringLiteral("tw")};
        c.repositories.push_back(r);
        c.agent.autoApproveConfidenceThreshold = 80;
        service.save(c);

        const AppConfig back = service.load();
        QCOMPARE(textOf(back), textOf(c));
        QCOMPARE(back.repositories.at(0).addedAt, QDateTime::fromMSecsSinceEpoch(1740821400000, Qt::UTC));
    }

    // A file a newer version wrote keeps its settings through this version's saves.
    void saveKeepsWhatANewerVersionWrote()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putFile(path, R"({"agent": {"enabled": false, "sandbox": {"mode": "strict"}}, "cloudBackup": [1, 2],)"
                      R"( "didOnboard": true, "accounts": [{"authType": "pat", "displayName": "Work", "id": "A1",)"
                      R"( "keychainRef": "ref", "orgAccess": {"orgs": ["acme"]}, "status": "connected",)"
                      R"( "syncEnabled": true, "username": "dev"}]})");
        ConfigService service(path);
        AppConfig c = service.load();
        QCOMPARE(c.agent.enabled, false);
        RepoConfig r;
        r.id = r.localPath = r.name = QStringLiteral("/home/dev/src/tarn");
        r.addedAt = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
        c.repositories.push_back(r);
        QVERIFY(service.save(c));

        const nlohmann::json saved = nlohmann::json::parse(contentOf(path).toStdString());
        QCOMPARE(saved["cloudBackup"].dump(), std::string("[1,2]"));
        QCOMPARE(saved["agent"]["sandbox"].dump(), std::string(R"({"mode":"strict"})"));
        QCOMPARE(saved["accounts"][0]["orgAccess"].dump(), std::string(R"({"orgs":["acme"]})"));
        QCOMPARE(saved["accounts"][0]["username"].dump(), std::string(R"("dev")"));
        QCOMPARE(saved["repositories"].size(), std::size_t(1));
        QCOMPARE(textOf(service.load()), textOf(c));
    }

    // A save that fails is kept with the file and the reason, for the user to be told, until a save
    // succeeds. Tests run as root, whom no permission bit stops: the rows put a folder, a link
    // loop, a link into a missing folder or (found at load) a FIFO in the file's place.
    void failedSaveIsKeptUntilASaveSucceeds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in its place") << "folder";
        QTest::newRow("link loop in its place") << "loop";
        QTest::newRow("link into a missing folder") << "dangling";
        QTest::newRow("fifo in its place at load") << "fifo";
    }

    void failedSaveIsKeptUntilASaveSucceeds()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        const QByteArray encoded = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
        else
            putFile(path, "{\"didOnboard\": true}");
        ConfigService service(path);
        AppConfig c = service.load();
        QCOMPARE(service.writeFailure(), std::nullopt);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/occupied")));
        } else if (kind == QLatin1String("loop")) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::symlink("config.json", encoded.constData()), 0);
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("gone/config.json"))).constData(),
                               encoded.constData()),
                     0);
        }
        StoreLog log;
        c.scanFolders = {QStringLiteral("/home/dev/src")};
        QVERIFY(!service.save(c));
        const std::optional<FileWriteFailure> failure = service.writeFailure();
        QVERIFY(failure);
        QCOMPARE(failure->path, path);
        QVERIFY(!failure->reason.isEmpty());
        QCOMPARE(log.lines(), QStringList{kWriteFailed + failure->reason});

        // Cleared by the first save that reaches the file, not before.
        QVERIFY(!service.save(c));
        QCOMPARE(service.writeFailure(), failure);
        QVERIFY(::unlink(encoded.constData()) == 0 || QDir(path).removeRecursively());
        if (kind == QLatin1String("fifo"))
            c = service.load();
        c.scanFolders = {QStringLiteral("/home/dev/src")};
        QVERIFY(service.save(c));
        QCOMPARE(service.writeFailure(), std::nullopt);
        QCOMPARE(service.load().scanFolders, c.scanFolders);
    }

    void failedSaveIsLoggedAndNothingEscapes()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("plain-file"));
        putFile(blocker, "x");
        // The folder cannot be created below a plain file; the service is made anyway.
        ConfigService service(blocker + QStringLiteral("/Tarnwick/config.json"));
        StoreLog log;
        service.save(AppConfig());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].startsWith(kWriteFailed), qPrintable(log.lines()[0]));
        QVERIFY(log.lines()[0].size() > kWriteFailed.size());
        QCOMPARE(contentOf(blocker), QByteArray("x"));
    }
};

TARNWICK_TEST(ConfigServiceTest)
#include "ConfigServiceTest.moc"
