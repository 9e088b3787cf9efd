#pragma once

#include "AgentReviewModel.h"
#include "UI/Components/FocusSpot.h"

#include <QSet>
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

private:
    void render();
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
    // Every change redraws the cards: the keyboard stays where the user was, or, once a decision
    // took its button away, goes to what the card now says (or to the next card's title), never to
    // another card's Confirm.
    FocusSpot m_focus{QStringLiteral("proposal-"), QStringLiteral("outcomeText"), QStringLiteral("proposalTitle")};
};
