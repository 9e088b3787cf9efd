#pragma once

#include "Models/AppConfig.h"
#include "Models/RemoteSyncSummary.h"
#include "Services/DataFileProblems.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The agent service's only way into the application environment. The environment serves each
// call on its main thread; the calling thread (a connection's) waits for the answer. An answer is
// absent when the environment could not give one (it is going away).
class AgentEnvAccess {
public:
    using ConfigChange = std::function<void(AppConfig&)>;

    virtual ~AgentEnvAccess() = default;

    // A copy of the live configuration at the moment of the call.
    virtual std::optional<AppConfig> currentConfig() = 0;
    // The same, shared rather than copied (never changed afterwards); null when none could be given.
    // Every request reads the configuration: an environment that keeps a published copy hands it
    // out here without copying it per request.
    virtual std::shared_ptr<const AppConfig> sharedConfig()
    {
        std::optional<AppConfig> config = currentConfig();
        return config ? std::make_shared<const AppConfig>(std::move(*config)) : nullptr;
    }
    // Applies the change to the live configuration, restarts what depends on it and saves it;
    // answers whether the configuration reached its file.
    virtual bool applyConfigChange(ConfigChange change) = 0;
    // One local scan; the ids of the repositories it enrolled.
    virtual std::optional<QStringList> rescanNow() = 0;
    // One GitHub inventory sync without a local scan.
    virtual std::optional<RemoteSyncSummary> syncRemoteNow() = 0;

    // What became of the saves of "config.json" that one request's calls led to, whichever way the
    // work reached the configuration (an apply, an enrolment in a scan, an account a sync updated):
    // a reply must not call work kept that is gone at the next start. A request runs on one thread
    // from its start to its reply; the record is that thread's while it is open, and an
    // environment notes in it, on the requesting thread, how each call's saves ended.
    class ConfigSaves {
    public:
        ConfigSaves()
            : m_outer(std::exchange(s_current, this))
        {
        }
        ~ConfigSaves() { s_current = m_outer; }
        ConfigSaves(const ConfigSaves&) = delete;
        ConfigSaves& operator=(const ConfigSaves&) = delete;

        // Why the latest save made for the request failed; none when it reached the file, or when
        // the request led to no save. Each save writes the whole configuration, so a later one that
        // succeeds keeps what an earlier failed one held.
        const std::optional<FileWriteFailure>& lost() const { return m_lost; }
        // The record open on this thread; null outside a request.
        static ConfigSaves* current() { return s_current; }
        // A call that saved ended with `outcome`: the failure, or none when the file holds the
        // configuration. Nothing happens outside a request.
        static void note(std::optional<FileWriteFailure> outcome)
        {
            if (s_current)
                s_current->m_lost = std::move(outcome);
        }

    private:
        ConfigSaves* m_outer;
        std::optional<FileWriteFailure> m_lost;
        static inline thread_local ConfigSaves* s_current = nullptr;
    };
};
