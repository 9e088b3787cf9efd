/*
 * Maps each repository status and each alignment status to a colour, a symbol name and a
 * translated short label, drawing on a small set of fixed colours. Each map is one switch over its
 * enum. The line after the switch runs only for a value outside the listed enumerators, and gives
 * grey or an empty string. confidence() sorts a percentage into four colours.
 */
#include "GlassTheme.h"

#include <QCoreApplication>

namespace GlassTheme {

namespace {

// Components run from 0 to 1 and are narrowed to float for QColor::fromRgbF; alpha defaults to
// fully opaque.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Teal and amber are local to this file: only the status maps below use them, unlike the colours
// the header exports.
QColor teal()
{
    return rgb(0.18, 0.8, 0.78);
}

QColor amber()
{
    return rgb(0.8, 0.6, 0.2);
}

// Labels are the interface's fixed texts.
QString tr(const char* text)
{
    // Looks the text up in the "GlassTheme" context; with no translation loaded the English text
    // comes back unchanged.
    return QCoreApplication::translate("GlassTheme", text);
}

} // namespace

QColor accent()
{
    return rgb(0.97, 0.65, 0.13);
}

QColor accentSoft()
{
    // The accent's own red, green and blue at 35 % alpha, so it reads as a lighter wash of the
    // accent over whatever lies behind it.
    return rgb(0.97, 0.65, 0.13, 0.35);
}

QColor green()
{
    return rgb(0.2, 0.8, 0.45);
}

QColor blue()
{
    return rgb(0.25, 0.55, 0.98);
}

QColor purple()
{
    return rgb(0.6, 0.45, 0.95);
}

QColor red()
{
    return rgb(0.95, 0.3, 0.28);
}

QColor grey()
{
    return rgb(0.55, 0.55, 0.55);
}

// Colours are shared: inactive and stale are both grey, noRemote and detachedHead both amber, so
// only the symbol and label tell these apart.
QColor status(RepoStatus s)
{
    switch (s) {
    case RepoStatus::synced:
        return green();
    case RepoStatus::needsCommit:
        return accent();
    case RepoStatus::needsPush:
        return blue();
    case RepoStatus::behindRemote:
        return purple();
    case RepoStatus::activeToday:
        return teal();
    case RepoStatus::inactive:
    case RepoStatus::stale:
        return grey();
    case RepoStatus::noRemote:
    case RepoStatus::detachedHead:
        return amber();
    case RepoStatus::error:
        return red();
    }
    // Reached only when `s` holds none of the enumerators, such as an integer cast to the enum.
    return grey();
}

// The names are the interface's own symbol names; Symbols resolves them to icons, and a name it
// lacks draws as the plain file icon.
QString symbol(RepoStatus s)
{
    switch (s) {
    case RepoStatus::synced:
        return QStringLiteral("checkmark.circle");
    case RepoStatus::needsCommit:
        return QStringLiteral("pencil.circle");
    case RepoStatus::needsPush:
        return QStringLiteral("arrow.up.circle");
    case RepoStatus::behindRemote:
        return QStringLiteral("arrow.down.circle");
    case RepoStatus::activeToday:
        return QStringLiteral("bolt.heart");
    case RepoStatus::inactive:
        return QStringLiteral("moon.zzz");
    case RepoStatus::stale:
        return QStringLiteral("clock.badge.exclamationmark");
    case RepoStatus::noRemote:
        return QStringLiteral("wifi.slash");
    case RepoStatus::detachedHead:
        return QStringLiteral("arrow.triangle.branch");
    case RepoStatus::error:
        return QStringLiteral("exclamationmark.triangle");
    }
    return {};
}

QString label(RepoStatus s)
{
    switch (s) {
    case RepoStatus::synced:
        return tr("Synced");
    case RepoStatus::needsCommit:
        return tr("Needs Commit");
    case RepoStatus::needsPush:
        return tr("Needs Push");
    case RepoStatus::behindRemote:
        return tr("Behind");
    case RepoStatus::activeToday:
        return tr("Active");
    case RepoStatus::inactive:
        return tr("Inactive");
    case RepoStatus::stale:
        return tr("Stale");
    case RepoStatus::noRemote:
        return tr("No Remote");
    case RepoStatus::detachedHead:
        return tr("Detached");
    case RepoStatus::error:
        return tr("Error");
    }
    return {};
}

// Red marks only accountMissing and remoteInaccessible; diverged takes the accent, as needsCommit
// does in the repository map, and localOnly shares grey with unknown.
QColor syncStatus(SyncStateStatus s)
{
    using S = SyncStateStatus;
    switch (s) {
    case S::synced:
        return green();
    case S::needsPush:
        return blue();
    case S::needsPull:
        return purple();
    case S::diverged:
        return accent();
    case S::noUpstream:
    case S::branchMismatch:
        return amber();
    case S::remoteOnly:
        return teal();
    case S::localOnly:
    case S::unknown:
        return grey();
    case S::accountMissing:
    case S::remoteInaccessible:
        return red();
    }
    return grey();
}

// branchMismatch here and detachedHead in the repository map share the branch symbol, so the two
// draw the same icon.
QString syncSymbol(SyncStateStatus s)
{
    using S = SyncStateStatus;
    switch (s) {
    case S::synced:
        return QStringLiteral("checkmark.circle");
    case S::needsPush:
        return QStringLiteral("arrow.up.circle");
    case S::needsPull:
        return QStringLiteral("arrow.down.circle");
    case S::diverged:
        return QStringLiteral("arrow.up.arrow.down.circle");
    case S::noUpstream:
        return QStringLiteral("link.badge.plus");
    case S::remoteOnly:
        return QStringLiteral("cloud");
    case S::localOnly:
        return QStringLiteral("internaldrive");
    case S::accountMissing:
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case S::branchMismatch:
        return QStringLiteral("arrow.triangle.branch");
    case S::remoteInaccessible:
        return QStringLiteral("lock.slash");
    case S::unknown:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

QString syncLabel(SyncStateStatus s)
{
    using S = SyncStateStatus;
    switch (s) {
    case S::synced:
        return tr("Synced");
    case S::needsPush:
        return tr("Needs Push");
    case S::needsPull:
        return tr("Needs Pull");
    case S::diverged:
        return tr("Diverged");
    case S::noUpstream:
        return tr("No Upstream");
    case S::remoteOnly:
        return tr("Remote Only");
    case S::localOnly:
        return tr("Local Only");
    case S::accountMissing:
        return tr("Account Missing");
    case S::branchMismatch:
        return tr("Branch Mismatch");
    case S::remoteInaccessible:
        return tr("Inaccessible");
    case S::unknown:
        return tr("Unknown");
    }
    return {};
}

// Buckets by inclusive upper bound: 59 is grey, 60 to 79 the accent, 80 to 94 blue, 95 and above
// green. Nothing is clamped here, so -10 is grey and 150 green.
QColor confidence(int value)
{
    if (value < 60)
        return grey();
    if (value <= 79)
        return accent();
    if (value <= 94)
        return blue();
    return green();
}

} // namespace GlassTheme
