#pragma once

#include "ActivitySyncViewModel.h"
#include "UI/Components/ScreenPage.h"

#include <QHash>
#include <QPointer>

class ActivityRowView;
class AppEnvironment;
class QVBoxLayout;

// The Activity tab: every tracked repository in the environment's ranking, those worked on today
// first, one expandable row each, under a banner that offers to connect GitHub through gh or to
// sync the connected account. It only draws its model; rows keep their open state across reloads.
class ActivitySyncView : public ScreenPage {
    Q_OBJECT

public:
    explicit ActivitySyncView(AppEnvironment& env, QWidget* parent = nullptr);

    ActivitySyncViewModel& model() { return m_vm; }
    // The row made for a repository; none when it is not listed or has not scrolled into view yet.
    ActivityRowView* rowView(const QString& repoID) const;
    void reload();

private:
    void showBanner();
    void showContent();
    QWidget* section(const QString& title, const QString& symbol, const std::vector<ActivityRow>& rows,
                     const QString& emptyNote, const std::optional<QString>& owner);

    AppEnvironment& m_env;
    ActivitySyncViewModel m_vm;
    QWidget* m_banner = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentSlot = nullptr;
    QWidget* m_kept = nullptr;
    QHash<QString, QPointer<ActivityRowView>> m_rows;
};
