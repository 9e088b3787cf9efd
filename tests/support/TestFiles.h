#pragma once

#include <QByteArray>
#include <QString>

// Files a test lays out for the code under test: fixtures, fake programs, edits to watch.
namespace TestFiles {

enum class Write {
    replace,    // the file holds `content` alone
    append,     // `content` is added at the end
    executable, // replaced, and made executable by its owner
};

// Writes `content` to `path`, creating the folders on the way. On failure the running test fails
// with the path named, and the answer is false.
bool writeFile(const QString& path, const QByteArray& content, Write how = Write::replace);

} // namespace TestFiles
