#pragma once

#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class CopyFeedback;
class QMenu;

// The small menu beside a repository: show its folder in the file manager, open a terminal there
// (or lazygit in one), copy its path, and copy the "git init" or "gh repo create" line that fits.
// Commands are only copied, never run. After a copy the icon and tooltip confirm it for a moment.
class RepoActionsMenu : public QToolButton {
    Q_OBJECT

public:
    struct Repo {
        QString path = {}; // may begin with "~": opening expands it, copying keeps it
        QString name = {};
        QString branch = {};
        bool hasRemote = true;
        std::optional<QString> accountOwner = {};
    };

    explicit RepoActionsMenu(Repo repo, std::function<void()> onChanged = {}, QWidget* parent = nullptr);

    // Rebuilds the items for the folder as it is now (whether it holds ".git").
    void rebuild();
    // The copied text while its confirmation shows.
    std::optional<QString> copied() const;
    static QString gitInitCommand(const QString& path);

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;

private:
    void showState();

    Repo m_repo;
    std::function<void()> m_onChanged;
    QMenu* m_menu;
    CopyFeedback* m_feedback;
};
