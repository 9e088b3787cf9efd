#pragma once

#include <QStringView>

#include <array>

// Folders whose contents change on their own (git's bookkeeping, installed dependencies, build
// output): nothing that happens below them is the user's work.
namespace IgnoreRules {

// Searched for anywhere in an absolute path, in this order.
inline constexpr std::array<QStringView, 4> ignoredFragments{u"/.git/", u"/node_modules/", u"/.build/", u"/dist/"};

// True when `path` holds one of the fragments (case-sensitive). A path that ends in "/.git" has no
// separator after the name, so a change to the folder itself still counts as activity; and a folder
// lies in ignored ground exactly when its path followed by "/" is ignored.
bool isIgnored(QStringView path);

} // namespace IgnoreRules
