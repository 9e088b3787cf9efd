/*
 * Runs the MCP screen's operations: each one either changes the live configuration or asks the
 * environment for data, and finishes through a callback that checks a QPointer first, so a reply
 * that arrives after the model is destroyed is dropped. The busy state is a counter. setEnabled,
 * refreshClaudeStatus and registerBridge raise it when they start and lower it when their last
 * reply lands, and changed is emitted only when isBusy flips. A configuration change copies
 * env.config(), edits one field, sets the copy back and then saves the whole configuration. load
 * tags each request with a generation, so only the newest reply replaces the audit entries.
 */
#include "MCPViewModel.h"

#include "Agent/AgentGit.h"
#include "Agent/ClaudeRegistration.h"
#include "Environment/AppEnvironment.h"

#include <QPointer>

#include <algorithm>

MCPViewModel::MCPViewModel(QObject* parent)
    : QObject(parent)
{
}

std::optional<QString> MCPViewModel::kernelBoundaryNotice()
{
    // The notice appears only where kernelBoundary reports no boundary; elsewhere the result is
    // nullopt and nothing is shown.
    if (AgentGit::kernelBoundary().available)
        return std::nullopt;
    return tr("Agent git runs without the kernel boundary: this kernel offers no Landlock, so only "
              "Tarnwick's own checks keep git inside the allowed roots.");
}

QString MCPViewModel::registrationCommand()
{
    // Always the user scope, the same one registerBridge passes.
    return ClaudeRegistration::addCommand(ClaudeRegistration::normalizedScope(QStringLiteral("user")));
}

void MCPViewModel::setBusy(bool busy)
{
    // Counted: a status check that ends while the server is still stopping leaves the model busy.
    const bool was = isBusy();
    // The decrement stops at zero. Example: two overlapping operations move the count 0→1→2→1→0,
    // and changed fires only at 0→1 and 1→0.
    m_busyCount = busy ? m_busyCount + 1 : std::max(0, m_busyCount - 1);
    if (isBusy() != was)
        Q_EMIT changed();
}

void MCPViewModel::save(AppEnvironment& env, Done done)
{
    // done runs only while the model still exists.
    env.saveConfigNow([self = QPointer(this), done = std::move(done)] {
        if (self && done)
            done();
    });
}

void MCPViewModel::load(AppEnvironment& env, Done done)
{
    // Every call bumps the generation. If load A is still pending when load B starts, A's reply
    // sees 1 ≠ 2 and leaves the audit untouched.
    const quint64 generation = ++m_loadGeneration;
    env.auditEntries(auditLimit,
                     [self = QPointer(this), generation, done = std::move(done)](std::vector<AuditLogEntry> entries) {
                         if (!self)
                             return;
                         if (generation == self->m_loadGeneration) {
                             self->m_audit = std::move(entries);
                             self->m_didLoad = true;
                             Q_EMIT self->changed();
                         }
                         // done runs even for a stale reply, so every caller hears back.
                         if (done)
                             done();
                     });
}

void MCPViewModel::refreshClaudeStatus(AppEnvironment& env, Done done)
{
    setBusy(true);
    env.claudeStatus([self = QPointer(this), done = std::move(done)](QString text) {
        if (!self)
            return;
        self->m_claudeStatus = std::move(text);
        self->setBusy(false);
        Q_EMIT self->changed();
        if (done)
            done();
    });
}

void MCPViewModel::setEnabled(bool on, AppEnvironment& env, Done done)
{
    // Busy is raised here and lowered only after the server call and the save have both finished.
    setBusy(true);
    AppConfig config = env.config();
    // The new switch value is in the live configuration before the server call, but it is written
    // to file only from that call's callback.
    config.agent.enabled = on;
    env.setConfig(std::move(config));
    auto saved = [self = QPointer(this), env = QPointer(&env), done = std::move(done)]() mutable {
        // Once the model or the environment is gone, nothing is saved and done is not called.
        if (!self || !env)
            return;
        // save's own guard runs this lambda only while the model exists, so self is not checked
        // again.
        self->save(*env, [self, done = std::move(done)] {
            self->setBusy(false);
            if (done)
                done();
        });
    };
    if (on)
        env.startAgentServer(std::move(saved));
    else
        env.stopAgentServer(std::move(saved));
}

void MCPViewModel::setPermissionLevel(AgentPermissionLevel level, AppEnvironment& env, Done done)
{
    AppConfig config = env.config();
    config.agent.permissionLevel = level;
    env.setConfig(std::move(config));
    // Level changes skip the busy counter and only save.
    save(env, std::move(done));
}

void MCPViewModel::addAllowedRoot(const QString& path, AppEnvironment& env, Done done)
{
    // An empty path, or one already listed by exact string match, skips the save but still calls
    // done. A path written differently, for example with a trailing slash, counts as new.
    if (path.isEmpty() || env.config().agent.allowedRoots.contains(path)) {
        if (done)
            done();
        return;
    }
    AppConfig config = env.config();
    config.agent.allowedRoots.append(path);
    env.setConfig(std::move(config));
    save(env, std::move(done));
}

void MCPViewModel::removeAllowedRoot(qsizetype index, AppEnvironment& env, Done done)
{
    // An out-of-range index is a no-op that still calls done.
    if (index < 0 || index >= env.config().agent.allowedRoots.size()) {
        if (done)
            done();
        return;
    }
    AppConfig config = env.config();
    config.agent.allowedRoots.removeAt(index);
    env.setConfig(std::move(config));
    save(env, std::move(done));
}

void MCPViewModel::registerBridge(AppEnvironment& env, Done done)
{
    setBusy(true);
    // Registration and the follow-up status check form one busy span, which ends only after the
    // status reply.
    env.registerWithClaude(QStringLiteral("user"), [self = QPointer(this), env = QPointer(&env),
                                                    done = std::move(done)](QString message) mutable {
        if (!self || !env)
            return;
        self->m_registrationMessage = std::move(message);
        // changed fires twice: once for the message and once more when the status arrives.
        Q_EMIT self->changed();
        env->claudeStatus([self, done = std::move(done)](QString text) {
            if (!self)
                return;
            self->m_claudeStatus = std::move(text);
            self->setBusy(false);
            Q_EMIT self->changed();
            if (done)
                done();
        });
    });
}
