/*
 * Manages an XDG autostart desktop entry. entryPath finds the file, isEnabled reads it, entryText
 * builds its text with the program path quoted for Exec, and apply writes the entry or removes it.
 * apply returns an error message on failure and nothing on success.
 */
#include "StartAtLogin.h"

#include "Services/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace StartAtLogin {

QString entryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/tarnwick.desktop");
}

// A missing or unreadable file reads as off.
bool isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    bool enabled = false;
    // The parser tracks the current section. Hidden=true or X-GNOME-Autostart-enabled=false inside
    // [Desktop Entry] turns it off; keys elsewhere are ignored.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            // Stays true once any [Desktop Entry] header has been seen, even after a later section
            // starts.
            enabled = enabled || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return enabled;
}

std::optional<QByteArray> entryText(const QString& executable)
{
    // The Exec value quotes the program path, escaping what the quoting reserves, then escapes
    // the backslashes once more for the entry's string syntax; a line break cannot be written.
    QString quoted;
    // For example, /opt/a$b becomes /opt/a\$b and then, once backslashes are doubled,
    // Exec="/opt/a\\$b". A % is written as %%.
    for (const QChar c : executable) {
        // Control characters, including line breaks, make the path impossible to write.
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Tarnwick\n"
                      "Comment=Daily Git work tracker\n"
                      "Icon=tarnwick\n";
    text += "Exec=\"" + quoted.toUtf8() + "\"\n";
    text += "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<QString> apply(bool on, const QString& executable)
{
    const QString path = entryPath();
    if (!on) {
        QFile file(path);
        // Turning it off when there is no entry is not an error.
        if (file.exists() && !file.remove())
            return QObject::tr("%1 could not be removed: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const std::optional<QByteArray> text = entryText(executable);
    if (!text)
        return QObject::tr("the program's path cannot be written into an autostart entry");
    const QString folder = QFileInfo(path).absolutePath();
    // Creates the autostart folder first, since it may not exist yet.
    if (!QDir().mkpath(folder))
        return QObject::tr("%1 could not be created").arg(folder);
    QString error;
    if (!AtomicFile::write(path, *text, &error))
        return QObject::tr("%1 could not be written: %2").arg(path, error);
    return std::nullopt;
}

} // namespace StartAtLogin
