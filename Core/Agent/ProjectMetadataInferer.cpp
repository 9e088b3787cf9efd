#include "ProjectMetadataInferer.h"

#include "Agent/LocalProjectFinder.h"
#include "Util/PathHelpers.h"

#include <QSet>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace {

// Dependency names of a parsed package.json, lower-cased. Whole names only: "react-dom" is not
// "react".
QSet<QString> mergedDeps(const nlohmann::json& package)
{
    QSet<QString> names;
    for (const char* key : {"dependencies", "devDependencies", "peerDependencies"}) {
        const auto member = package.find(key);
        if (member == package.end() || !member->is_object())
            continue;
        for (const auto& [name, version] : member->items())
            names.insert(QString::fromStdString(name).toLower());
    }
    return names;
}

std::optional<QString> inferCategory(const std::optional<QString>& projectType, const std::optional<QString>& summary)
{
    const QString text = (projectType.value_or(QString()) + QLatin1Char(' ') + summary.value_or(QString())).toLower();
    const auto any = [&](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (text.contains(QLatin1String(word)))
                return true;
        return false;
    };
    if (any({"cli", "command"}))
        return QStringLiteral("CLI");
    if (any({"app"}))
        return QStringLiteral("Application");
    if (any({"web", "service", "api"}))
        return QStringLiteral("Web");
    if (any({"library", "package", "sdk"}))
        return QStringLiteral("Library");
    if (projectType)
        return QStringLiteral("Project");
    return std::nullopt;
}

// Stack entries in the order the markers add them; the first group that names a type keeps it.
class Findings {
public:
    void add(const QString& entry) { m_stack.append(entry); }
    void type(const QString& type)
    {
        if (!m_type)
            m_type = type;
    }
    QStringList& stack() { return m_stack; }
    const std::optional<QString>& type() const { return m_type; }

private:
    QStringList m_stack;
    std::optional<QString> m_type;
};

void swiftMarkers(const QStringList& names, const QSet<QString>& nameSet, Findings& f)
{
    bool xcode = false;
    bool workspace = false;
    for (const QString& name : names) {
        xcode = xcode || name.endsWith(QLatin1String(".xcodeproj")) || name.endsWith(QLatin1String(".xcworkspace"));
        workspace = workspace || name.endsWith(QLatin1String(".xcworkspace"));
    }
    if (!xcode && !nameSet.contains(QStringLiteral("Package.swift")))
        return;
    f.add(QStringLiteral("Swift"));
    if (!xcode)
        f.type(QStringLiteral("Swift package"));
    else if (workspace || nameSet.contains(QStringLiteral("Info.plist")))
        f.type(QStringLiteral("macOS/iOS app"));
    else
        f.type(QStringLiteral("Swift app"));
}

void nodeMarkers(const QString& root, const QSet<QString>& nameSet, Findings& f)
{
    if (!nameSet.contains(QStringLiteral("package.json")))
        return;
    f.add(QStringLiteral("Node.js"));
    const std::optional<QByteArray> bytes = LocalProjectFinder::readFolderFile(root, QStringLiteral("package.json"));
    const nlohmann::json package =
        bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false) : nlohmann::json();
    if (!package.is_object()) {
        f.type(QStringLiteral("web/JS project"));
        return;
    }
    const QSet<QString> deps = mergedDeps(package);
    const auto has = [&](const char* name) { return deps.contains(QLatin1String(name)); };
    if (has("react") || has("next"))
        f.add(QStringLiteral("React"));
    if (has("vue"))
        f.add(QStringLiteral("Vue"));
    if (has("svelte"))
        f.add(QStringLiteral("Svelte"));
    if (has("typescript") || nameSet.contains(QStringLiteral("tsconfig.json")))
        f.add(QStringLiteral("TypeScript"));
    f.type(has("express") || has("fastify") ? QStringLiteral("web service") : QStringLiteral("web/JS project"));
}

// The groups after Node.js: any of the marker names adds the stack entry and, when it has one, the type.
void simpleMarkers(const QSet<QString>& nameSet, Findings& f)
{
    static const struct {
        std::initializer_list<const char*> markers;
        const char* stack;
        const char* type;
    } groups[] = {
        {{"pyproject.toml", "requirements.txt", "setup.py"}, "Python", "Python project"},
        {{"composer.json"}, "PHP", "PHP project"},
        {{"Cargo.toml"}, "Rust", "Rust project"},
        {{"go.mod"}, "Go", "Go project"},
        {{"Dockerfile", "docker-compose.yml"}, "Docker", nullptr},
    };
    for (const auto& group : groups) {
        bool present = false;
        for (const char* marker : group.markers)
            present = present || nameSet.contains(QLatin1String(marker));
        if (!present)
            continue;
        f.add(QLatin1String(group.stack));
        if (group.type)
            f.type(QLatin1String(group.type));
    }
}

} // namespace

ProjectMetadata ProjectMetadataInferer::infer(const QString& path, const std::optional<RemoteRepository>& remote,
                                              const QDateTime& now) const
{
    const QString root = PathHelpers::expandTilde(path);
    const QStringList names = LocalProjectFinder::entryNames(root).value_or(QStringList{});
    const QSet<QString> nameSet(names.cbegin(), names.cend());

    Findings f;
    swiftMarkers(names, nameSet, f);
    nodeMarkers(root, nameSet, f);
    simpleMarkers(nameSet, f);

    QStringList& stack = f.stack();
    if (remote && remote->language && !remote->language->isEmpty() && !stack.contains(*remote->language))
        stack.append(*remote->language);
    if (!stack.contains(QStringLiteral("Git")))
        stack.append(QStringLiteral("Git"));

    std::optional<QString> summary;
    if (remote && remote->description && !remote->description->trimmed().isEmpty())
        summary = remote->description->trimmed();
    else
        summary = LocalProjectFinder::readmeTitle(root);
    if (summary && summary->isEmpty())
        summary.reset();

    ProjectMetadata metadata;
    metadata.repoID = remote ? remote->id : root;
    metadata.projectType = f.type();
    metadata.stack = stack;
    metadata.category = inferCategory(metadata.projectType, summary);
    metadata.summary = summary;
    metadata.inferredAt = now;
    return metadata;
}
