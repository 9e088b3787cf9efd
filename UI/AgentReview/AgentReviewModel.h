#pragma once

#include "Models/AppConfig.h"
#include "Models/ApplyOutcome.h"
#include "Models/PendingProposal.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// The proposals of the agent review screen, grouped by kind, and the user's two decisions on
// them. Confirming goes through the environment's approval of a pending proposal, which mints the
// token; the model never makes one. Lives on the main thread; a reply arriving after the model is
// gone is dropped.
class AppEnvironment;

class AgentReviewViewModel : public QObject {
    Q_OBJECT

public:
    struct Group {
        PendingProposal::Kind kind;
        std::vector<PendingProposal> proposals; // never empty, in display order
        QString id() const { return rawValue(kind); }
    };

    // Everything one card shows, in the screen's words, with every text from an agent made visible
    // character for character.
    struct Card {
        PendingProposal proposal; // what Confirm and Reject act on
        bool pending = false;
        bool destructive = false;
        bool tinted = false; // a mapping still waiting for the user
        QString title;
        QString summary;
        // Which proposal a control of the card acts on, in words a screen reader speaks after the
        // control's own name: three cards' "Confirm" must not sound alike.
        QString subject;
        QStringList evidence;
        // The preview of the call: its heading, the tool (none: bound to no tool) and the arguments.
        QString callHeading;
        std::optional<QString> tool;
        QString arguments;
        // Once applied: how the change ended, as far as the audit trail tells.
        std::optional<ApplyOutcome::State> outcome;
        QString outcomeText; // empty before the proposal was applied
        // What the status pill says: the stored status, except that an applied proposal says how
        // its change ended (its token is spent whatever git did).
        enum class Pill { pending, approved, rejected, applied, running, failed, interrupted, expired };
        Pill pill = Pill::pending;
        std::optional<QString> feedback;
        std::optional<QString> localPath;
        QString investigatePrompt;
    };

    explicit AgentReviewViewModel(QObject* parent = nullptr);

    const std::vector<Group>& groups() const { return m_groups; }
    bool didLoad() const { return m_didLoad; }
    bool isBusy() const { return m_isBusy; }
    const QHash<QString, QString>& feedback() const { return m_feedback; }
    int pendingCount() const;
    // The record of one card of the groups.
    Card card(const PendingProposal& proposal) const;
    // How an applied proposal's change ended, in the screen's words.
    static QString outcomeText(const std::optional<ApplyOutcome>& outcome);
    // The status pill of a proposal whose change ended as `outcome` (none: nothing recorded).
    static Card::Pill pill(PendingProposal::Status status, const std::optional<ApplyOutcome::State>& outcome);
    // Confirming deletes the repository's tracked history.
    static bool isDestructive(const PendingProposal& proposal);

    void load(AppEnvironment& env, std::function<void()> done = {});
    void confirm(const PendingProposal& proposal, AppEnvironment& env, std::function<void()> done = {});
    void reject(const PendingProposal& proposal, AppEnvironment& env, std::function<void()> done = {});

    // A settings change in words: the setting and the repository it belongs to by name, and, while
    // the change is still to come, the value in force beside the one proposed. None for a proposal
    // that is no settings change of one of the settings tools.
    struct SettingsChange {
        QString title;
        QString summary;
    };
    static std::optional<SettingsChange> settingsChange(const PendingProposal& proposal, const AppConfig& config);

    static std::optional<QString> localPath(const PendingProposal& proposal);
    // What the proposal acts on, made visible character for character: a git call as the operation,
    // the repository, the branch and the remote its payload names; a settings change as its title
    // and the values; anything else as its title.
    static QString subject(const PendingProposal& proposal);
    // A control's accessible name that says which proposal it acts on: "Confirm: push app, …".
    static QString controlName(const QString& control, const QString& subject);
    static QString investigateHint(const PendingProposal& proposal);
    static std::vector<Group> group(const std::vector<PendingProposal>& proposals);
    // The payload pretty-printed with sorted keys; "(no arguments)" for an empty payload, the text
    // itself for one that is not a JSON object or array.
    static QString prettyJSON(const QString& payload);
    // `text` with every character that draws nothing or reorders its neighbours (controls other
    // than the line feed, bidirectional marks and overrides, zero-width characters) written as a
    // visible "⟦U+XXXX⟧", so an agent cannot hide from the user part of what a confirmation allows.
    static QString visibleText(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);

    std::vector<Group> m_groups;
    // Where a settings card reads the value in force, as it is when the card is drawn.
    QPointer<AppEnvironment> m_env;
    bool m_didLoad = false;
    bool m_isBusy = false;
    QHash<QString, QString> m_feedback;
    // A decision's message holds while the proposal stays where the decision left it: the token's
    // message goes once the token is spent.
    QHash<QString, PendingProposal::Status> m_feedbackWhile;
    QHash<QString, ApplyOutcome> m_outcomes;
    // Overlapping loads keep the newest.
    quint64 m_loadGeneration = 0;
};
