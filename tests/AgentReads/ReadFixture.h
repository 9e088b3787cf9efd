#pragma once

#include "Agent/AgentEnvAccess.h"
#include "Agent/AgentService.h"
#include "ScopedTimeZone.h"
#include "Services/Store.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// The agent service over a temporary store filled with fixed records, a fixed clock (Wednesday
// 2026-03-04, 11:00 in Berlin) and an environment fake whose configuration the test sets. The
// clock moves on a millisecond per reading, so audit entries of one call keep their order.
namespace ReadFixture {

class FakeEnv : public AgentEnvAccess {
public:
    AppConfig config;
    std::optional<QStringList> rescanned = QStringList{};
    std::optional<RemoteSyncSummary> summary = RemoteSyncSummary{};
    int syncCalls = 0;

    std::optional<AppConfig> currentConfig() override { return config; }
    bool applyConfigChange(ConfigChange change) override
    {
        change(config);
        return true;
    }
    // What the scan writes while the rescan runs.
    std::function<void()> duringRescan;

    std::optional<QStringList> rescanNow() override
    {
        if (duringRescan)
            duringRescan();
        return rescanned;
    }
    std::optional<RemoteSyncSummary> syncRemoteNow() override
    {
        ++syncCalls;
        return summary;
    }
};

// The token of the one approved proposal; no answer but get_proposal_status of it may show it.
inline constexpr const char* approvedToken = "TOKEN-5EC2E7";

QDateTime now();

struct Served {
    ScopedTimeZone zone{"Europe/Berlin"};
    QTemporaryDir dir;
    Store store{dir.path(), [this] { return tick(); }};
    FakeEnv env;
    AgentService service{store, env, [this] { return tick(); }};

    // Every record kind the read tools show, with absent optionals where the rows must say null.
    Served();
    // Nothing but the configuration: no records at all.
    static std::unique_ptr<Served> empty();

    AgentResult call(const QString& tool, const char* argsJSON = "{}");
    // The audit entries appended since the fixture was filled, oldest first.
    std::vector<AuditLogEntry> newAudit() const;

private:
    QDateTime tick();
    struct Bare {};
    qint64 m_readings = 0;
    explicit Served(Bare);
    std::size_t m_fixtureAudit = 0;
};

// The compact text of tests/fixtures/agent/reads/<name>.json, with "$weekday1" to "$weekday7"
// replaced by the system locale's short day names; with `unordered`, the top-level array's items
// sorted by their text (for answers in the store's unfixed enumeration order).
QString expected(const QString& name, bool unordered);
// The same canonical form of an answer.
QString canonical(const QString& json, bool unordered);

} // namespace ReadFixture
