/*
 * Builds the scan-folders card. It holds the folder rows with their remove buttons, the add,
 * discover, re-scan and cancel buttons with a spinner, a discovery progress line, the auto-track
 * toggle, a banner for newly auto-tracked repositories, and the discovery message. Button clicks
 * call the model directly. The follow() callback redraws button texts, enabled states and
 * visibility from the model's discovery and rescan flags, and it rebuilds the folder rows only
 * when the folder list differs from the one last drawn. The progress text also updates on
 * discoveryProgressed, and the banner on the environment's newlyDetectedRepoIDsChanged.
 */
#include "SettingsCards.h"
#include "SettingsModel.h"
#include "SettingsWidgets.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/FolderPicker.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/ScreenPage.h"
#include "Util/Plural.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SettingsWidgets;

namespace SettingsCards {

QWidget* scanFolders(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("Scan folders"), QStringLiteral("folder.badge.gearshape"), c));

    // The folder rows, rebuilt when the list changes.
    auto* list = new QWidget(c);
    auto* listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(6);
    rows->addWidget(list);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* add = button(QObject::tr("Add folder…"), QStringLiteral("plus"), false, c);
    QPushButton* discover = button(QObject::tr("Discover repos"), QStringLiteral("magnifyingglass"), false, c);
    QPushButton* rescan = button(QObject::tr("Re-scan now"), QStringLiteral("arrow.clockwise"), true, c);
    auto* spinner = new BusyIndicator(14, c);
    QPushButton* cancel = button(QObject::tr("Cancel discovery"), {}, false, c);
    buttons->addWidget(add);
    buttons->addWidget(discover);
    buttons->addWidget(rescan);
    buttons->addWidget(spinner);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    // All folders chosen in the picker go to the model in one addFolders call.
    QObject::connect(add, &QPushButton::clicked, c, [&model, c] {
        model.addFolders(
            FolderPicker::choose(c->window(), QObject::tr("Add"), QObject::tr("Choose folders to scan for git repositories")));
    });
    QObject::connect(discover, &QPushButton::clicked, c, [&model] { model.discover(); });
    QObject::connect(cancel, &QPushButton::clicked, c, [&model] { model.cancelDiscovery(); });
    QObject::connect(rescan, &QPushButton::clicked, c, [&model] { model.rescan(); });

    auto* progress = secondaryText({}, c, true);
    rows->addWidget(progress);
    // Used both by the progress signal and by the follow() callback, so the line is filled as soon
    // as discovery starts, not only at its first progress step.
    auto showProgress = [&model, progress] {
        const QString text =
            QObject::tr("Walked %1, found %2…")
                .arg(Plural::count(model.discoveryFolders(), QObject::tr("folder"), QObject::tr("folders")),
                     Plural::count(model.discoveryRepositories(), QObject::tr("repository"),
                                   QObject::tr("repositories")));
        progress->setText(text);
        progress->setAccessibleName(text);
    };
    QObject::connect(&model, &SettingsModel::discoveryProgressed, progress, showProgress);

    QCheckBox* autoTrack = toggle(QObject::tr("Auto-track new repos on every scan"), c);
    rows->addWidget(autoTrack);
    QObject::connect(autoTrack, &QCheckBox::toggled, c, [&model](bool on) {
        // The field accessor always yields a slot, so commit only skips a value equal to the
        // current one.
        model.commit<bool>([](AppConfig& cfg) { return &cfg.autoTrackNewRepos; }, on);
    });

    auto* banner = new QWidget(c);
    auto* bannerBox = new QHBoxLayout(banner);
    bannerBox->setContentsMargins(0, 8, 0, 0);
    bannerBox->setSpacing(8);
    auto* stars = new QLabel(banner);
    stars->setPixmap(Symbols::icon(QStringLiteral("sparkles"), GlassTheme::accent()).pixmap(14, 14));
    bannerBox->addWidget(stars);
    auto* bannerText = new QLabel(banner);
    bannerText->setFont(Appearance::font(Appearance::TextStyle::caption));
    bannerBox->addWidget(bannerText);
    bannerBox->addStretch(1);
    auto* dismiss = new QPushButton(QObject::tr("Dismiss"), banner);
    dismiss->setFlat(true);
    dismiss->setFont(Appearance::font(Appearance::TextStyle::caption));
    dismiss->setAccessibleName(QObject::tr("Dismiss"));
    bannerBox->addWidget(dismiss);
    rows->addWidget(banner);
    QObject::connect(dismiss, &QPushButton::clicked, c, [&model] { model.dismissNewRepos(); });
    // The banner is visible only while the environment lists at least one newly detected
    // repository id.
    auto showBanner = [&model, banner, bannerText] {
        const qsizetype n = model.env().newlyDetectedRepoIDs().size();
        const QString text = QObject::tr("%1 auto-tracked since last review")
                                 .arg(Plural::count(n, QObject::tr("new repo"), QObject::tr("new repos")));
        bannerText->setText(text);
        bannerText->setAccessibleName(text);
        banner->setVisible(n > 0);
    };
    QObject::connect(&model.env(), &AppEnvironment::newlyDetectedRepoIDsChanged, c, showBanner);
    // Filled once here so the banner is right before the first change signal arrives.
    showBanner();

    auto* message = secondaryText({}, c, true);
    message->setObjectName(QStringLiteral("discoverMessage"));
    rows->addWidget(message);

    auto shownFolders = std::make_shared<QStringList>();
    // A list holding a single newline equals no real folder list, not even an empty one, so the
    // first follow() pass always draws the rows, including the "No folders yet" line.
    shownFolders->append(QStringLiteral("\n")); // no list is drawn yet
    follow(c, model,
           [&model, list, listBox, shownFolders, discover, rescan, spinner, cancel, progress, autoTrack, message,
            showProgress] {
               const AppConfig& cfg = model.env().config();
               // The copy is taken before the rows are drawn, so the next pass compares against
               // exactly this list.
               if (*shownFolders != cfg.scanFolders) {
                   *shownFolders = cfg.scanFolders;
                   ScreenPage::clear(listBox);
                   if (cfg.scanFolders.isEmpty())
                       listBox->addWidget(
                           secondaryText(QObject::tr("No folders yet. Add a folder to discover repositories."), list));
                   for (qsizetype i = 0; i < cfg.scanFolders.size(); ++i) {
                       auto* row = new QWidget(list);
                       auto* box = new QHBoxLayout(row);
                       box->setContentsMargins(0, 0, 0, 0);
                       auto* icon = new QLabel(row);
                       icon->setPixmap(Symbols::icon(QStringLiteral("folder"), Appearance::secondary(row->palette()))
                                           .pixmap(16, 16));
                       box->addWidget(icon);
                       QLabel* path = pathLabel(cfg.scanFolders[i], row);
                       path->setFont(Appearance::font(Appearance::TextStyle::callout));
                       box->addWidget(path, 1);
                       QToolButton* remove =
                           iconButton(QStringLiteral("trash"), QObject::tr("Remove %1").arg(cfg.scanFolders[i]), row);
                       // Each remove button captures its row's index; every change of the list
                       // rebuilds the rows, so the index stays that of the folder shown beside it.
                       QObject::connect(remove, &QToolButton::clicked, row, [&model, i] { model.removeFolder(i); });
                       box->addWidget(remove);
                       listBox->addWidget(row);
                   }
               }
               const bool discovering = model.isDiscovering();
               discover->setText(discovering ? QObject::tr("Discovering…") : QObject::tr("Discover repos"));
               discover->setAccessibleName(discover->text());
               // Discovery can start only when it is not already running and at least one folder
               // is configured.
               discover->setEnabled(!discovering && !cfg.scanFolders.isEmpty());
               rescan->setText(model.isRescanning() ? QObject::tr("Scanning…") : QObject::tr("Re-scan now"));
               rescan->setAccessibleName(rescan->text());
               rescan->setEnabled(!model.isRescanning());
               // One spinner serves both discovery and re-scan.
               spinner->setVisible(discovering || model.isRescanning());
               cancel->setVisible(discovering);
               progress->setVisible(discovering);
               if (discovering)
                   showProgress();
               setChecked(autoTrack, cfg.autoTrackNewRepos);
               message->setText(model.discoverMessage().value_or(QString()));
               message->setAccessibleName(message->text());
               // The message label is hidden when the model has no message and shown otherwise,
               // even for an empty text.
               message->setVisible(model.discoverMessage().has_value());
           });
    return c;
}

} // namespace SettingsCards
