#pragma once

#include "AppTab.h"
#include "Models/AppConfig.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class AppEnvironment;
class DataProblemBanner;
class ElidedLabel;
class FooterBar;
class QLabel;
class QHBoxLayout;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// The content of the main window. Until the configuration says the user is onboarded it shows
// the onboarding alone; then the sidebar of tabs (with live badges) beside the selected tab's
// screen, and the footer below both. It switches in place when the configuration changes, and
// builds a new screen, discarding the old one, whenever the environment's tab changes.
class RootView : public QWidget {
    Q_OBJECT

public:
    explicit RootView(AppEnvironment& env, QWidget* parent = nullptr);

    bool showsOnboarding() const;
    QWidget* currentScreen() const { return m_screen; }
    // The main screens' parts: null while the onboarding shows, which has none of them.
    QTreeWidget* sidebar() const { return m_sidebar; }
    FooterBar* footer() const { return m_footer; }
    // What the window says about a failed save or a data file set aside; hidden while all is well.
    DataProblemBanner* dataProblems() const { return m_dataProblems; }
    // The count a tab's sidebar row shows; 0 shows none.
    qint64 badge(AppTab tab) const;
    // What a tab's badge of `count` counts, in words: its tooltip and accessible description.
    // Needs Attention's counts the open reminders, which is not the number of repositories its
    // screen lists (one repository can raise several, and a folder gone raises none).
    static QString badgeMeaning(AppTab tab, qint64 count);
    // What the header (and the window) is titled: the screen's own title when it gives one (a
    // project's name while its detail is shown), else its tab's; empty during the onboarding.
    QString navigationTitle() const;

    static constexpr int sidebarMinWidth = 200;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaxWidth = 260;

Q_SIGNALS:
    // A screen has been built and put in place.
    void screenShown(AppTab tab);
    void navigationTitleChanged(const QString& title);

protected:
    // Tab and Shift+Tab in the order a person reads the window: the sidebar, the screen, then the
    // footer. Qt's own order is the order the widgets were made in, and a screen (made when first
    // shown, its parts remade as its data changes) is always made after the footer.
    bool focusNextPrevChild(bool next) override;

private:
    void followConfig();
    // The keyboard starts on the first control of the screen shown (the sidebar when it has none).
    void focusFirstScreen();
    bool isTabStop(const QWidget* w) const;
    void showSelectedTab();
    void updateBadges();
    // Tells assistive technology that a sidebar row's badge (its name and description) changed.
    void tellBadge(QTreeWidgetItem* row);
    void showTitle();
    QWidget* buildMainFace();
    void dropMainFace();

    AppEnvironment& m_env;
    QStackedWidget* m_faces = nullptr;
    QWidget* m_main = nullptr;
    QPointer<QWidget> m_onboarding;
    QTreeWidget* m_sidebar = nullptr;
    std::map<AppTab, QTreeWidgetItem*> m_items;
    ElidedLabel* m_title = nullptr;
    QHBoxLayout* m_header = nullptr;
    QVBoxLayout* m_detail = nullptr;
    FooterBar* m_footer = nullptr;
    DataProblemBanner* m_dataProblems = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_toolbar;
    std::optional<AppTab> m_shownTab;
    std::optional<AppConfigThemePref> m_theme;
};
