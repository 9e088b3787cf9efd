#pragma once

#include "AgentReviewModel.h"
#include "UI/Components/FocusSpot.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class AppEnvironment;
class BusyIndicator;
class GlassPill;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The agent review tab: every stored proposal as a card, grouped by kind, with exactly the tool
// call a confirmation would authorise. Only renders its model; texts from agents are plain text
// with their invisible characters shown.
class AgentReviewScreen : public QWidget {
    Q_OBJECT

public:
    explicit AgentReviewScreen(AppEnvironment& env, QWidget* parent = nullptr);

    AgentReviewViewModel& model() { return m_vm; }
    static QString sectionTitle(PendingProposal::Kind kind);
    static QString sectionSymbol(PendingProposal::Kind kind);
    // Everything a card shows of its proposal: two equal looks draw the same card.
    static QString cardLook(const AgentReviewViewModel::Card& card);
    // Whether the cards wait for the pointer to leave the card it rests on before they are
    // drawn again.
    bool holdsForPointer() const { return m_held; }

private:
    void render();
    // The shown card the pointer rests on, if any.
    QWidget* cardUnderPointer() const;
    // Whether this change may wait: the pointer rests on a card that the change leaves as it is
    // shown, and the user's own decision is not under way.
    bool mayHold();
    QWidget* groupSection(const AgentReviewViewModel::Group& group);
    QWidget* proposalCard(const PendingProposal& proposal);
    QWidget* appliedCallPreview(const AgentReviewViewModel::Card& card);
    QWidget* actionRow(const AgentReviewViewModel::Card& card);

    AppEnvironment& m_env;
    AgentReviewViewModel m_vm;
    BusyIndicator* m_spinner;
    GlassPill* m_badge = nullptr;
    QHBoxLayout* m_headerRow;
    QPushButton* m_refresh;
    QVBoxLayout* m_body;
    // Previews the user opened, kept open across redraws.
    QSet<QString> m_expanded;
    // Cards that arrive while the pointer rests on a card would move it under the pointer (a
    // click meant for one proposal's Confirm landing on another's): the cards are drawn again once
    // the pointer has left it. What each shown card looked like, to tell a change of the card
    // under the pointer (drawn at once) from others arriving.
    QHash<QString, QString> m_shownLooks;
    bool m_shownBusy = false;
    bool m_held = false;
    QPointer<QWidget> m_heldCard;
    QTimer m_pointerWatch;
    // Every change redraws the cards: the keyboard stays where the user was, or, once a decision
    // took its button away, goes to what the card now says (or to the next card's title), never to
    // another card's Confirm.
    FocusSpot m_focus{QStringLiteral("proposal-"), QStringLiteral("outcomeText"), QStringLiteral("proposalTitle")};
};
