#include "RepoActionsMenu.h"

#include "CopyFeedback.h"
#include "DesktopServices.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "Util/GitCommandHints.h"
#include "Util/PathHelpers.h"
#include "Util/ShellQuote.h"

#include <QAccessibleWidget>
#include <QFileInfo>
#include <QMenu>
#include <QStyleOptionToolButton>

namespace {

// What assistive technology sees of the button: a button that opens a menu, under its name, whose
// "show menu" and "press" actions open it. Qt's own answer gives a button that opens its menu on
// press no action that does so; and the menu runs its own event loop, so it opens on the next turn
// of the loop, after the call that asked for it has been answered.
class RepoActionsAccessible : public QAccessibleWidget {
public:
    explicit RepoActionsAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ButtonMenu)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    // The open menu is the button's child: a popup window is no child of the application, so
    // without this its items could be read from focus events only.
    int childCount() const override { return QAccessibleWidget::childCount() + (openMenu() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        return index == own && openMenu() ? QAccessible::queryAccessibleInterface(openMenu()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && openMenu() && child->object() == openMenu())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (auto* button = qobject_cast<QToolButton*>(widget()); button && button->isEnabled())
            QMetaObject::invokeMethod(button, &QToolButton::showMenu, Qt::QueuedConnection);
    }

private:
    QMenu* openMenu() const
    {
        auto* button = qobject_cast<QToolButton*>(widget());
        return button && button->menu() && button->menu()->isVisible() ? button->menu() : nullptr;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (className == QLatin1String("RepoActionsMenu") && object && object->isWidgetType())
        return new RepoActionsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

RepoActionsMenu::RepoActionsMenu(Repo repo, std::function<void()> onChanged, QWidget* parent)
    : QToolButton(parent)
    , m_repo(std::move(repo))
    , m_onChanged(std::move(onChanged))
    , m_menu(new QMenu(this))
    , m_feedback(new CopyFeedback(this))
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
    // A screen holds one of these per row: each is named for its repository, so a screen reader
    // going from button to button knows which one it is on.
    const QString name = m_repo.name.isEmpty() ? QFileInfo(m_repo.path).fileName() : m_repo.name;
    const QString accessible = name.isEmpty() ? tr("Repo actions") : tr("Repo actions for %1").arg(name);
    setAccessibleName(accessible);
    m_menu->setAccessibleName(accessible);
    setCursor(Qt::PointingHandCursor);
    setMenu(m_menu);
    // The items are made when the menu opens, never before: a screen shows hundreds of these buttons
    // and the menu must describe the folder as it is then.
    connect(m_menu, &QMenu::aboutToShow, this, &RepoActionsMenu::rebuild);
    // Closed (Escape, an item, a click elsewhere), the menu gives the keyboard back to its button,
    // however it was opened: the focus is restored to the window's focus widget once the popup is
    // gone, so that widget is set now. Opened from assistive technology, the button never had it.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        if (isVisible() && isEnabled())
            setFocus(Qt::PopupFocusReason);
    });
    connect(m_feedback, &CopyFeedback::changed, this, &RepoActionsMenu::showState);
    showState();
}

void RepoActionsMenu::initStyleOption(QStyleOptionToolButton* option) const
{
    QToolButton::initStyleOption(option);
    // No arrow: the icon alone says it opens a menu.
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

QString RepoActionsMenu::gitInitCommand(const QString& path)
{
    return QStringLiteral("cd ") + ShellQuote::quote(path) + QStringLiteral(" && git init");
}

std::optional<QString> RepoActionsMenu::copied() const
{
    return m_feedback->copied();
}

void RepoActionsMenu::rebuild()
{
    m_menu->clear();
    const QString folder = PathHelpers::expandTilde(m_repo.path);
    auto add = [this](const QString& symbol, const QString& title, std::function<void()> act) {
        QAction* a = m_menu->addAction(Symbols::icon(symbol), title);
        connect(a, &QAction::triggered, this, [act = std::move(act)] { act(); });
    };
    auto copy = [this](const QString& text) {
        m_feedback->copy(text);
        if (m_onChanged)
            m_onChanged();
    };

    add(QStringLiteral("folder"), tr("Show in File Manager"),
        [folder] { DesktopServices::current().revealFolder(folder); });
    add(QStringLiteral("terminal"), tr("Open in Terminal"),
        [folder] { DesktopServices::current().openTerminal(folder); });
    add(QStringLiteral("arrow.triangle.branch"), tr("Open in Terminal (lazygit)"),
        [folder] { DesktopServices::current().openTerminal(folder, {QStringLiteral("lazygit")}); });
    m_menu->addSeparator();
    add(QStringLiteral("doc.on.doc"), tr("Copy path"), [copy, path = m_repo.path] { copy(path); });
    // A folder or a file: a linked work tree's ".git" is a file.
    const bool isRepository = QFileInfo::exists(folder + QStringLiteral("/.git"));
    if (!isRepository)
        add(QStringLiteral("sparkles"), tr("Copy “git init” command"),
            [copy, path = m_repo.path] { copy(gitInitCommand(path)); });
    else if (!m_repo.hasRemote)
        add(QStringLiteral("arrow.up.forward.app"), tr("Copy “gh repo create” command"),
            [copy, repo = m_repo] { copy(GitCommandHints::publishToGitHub(repo.path, repo.name, repo.accountOwner)); });
}

void RepoActionsMenu::showState()
{
    const std::optional<QString>& copied = m_feedback->copied();
    setIcon(copied ? Symbols::icon(QStringLiteral("checkmark.circle"), GlassTheme::green())
                   : Symbols::icon(QStringLiteral("ellipsis.circle"), Appearance::secondary(palette())));
    setToolTip(copied ? tr("Copied: %1").arg(*copied) : tr("Repo actions"));
}
