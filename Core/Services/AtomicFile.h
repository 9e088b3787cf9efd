#pragma once

#include <QByteArrayView>
#include <QString>

namespace AtomicFile {

// Replaces the file at `path` with `bytes`. The bytes go to a temporary file in the same folder and
// reach the disk before that file takes the place of the old one in a single rename, so a reader,
// or the next start after a crash, sees either the old or the new content, never a part of it.
// On failure the file keeps its previous content and `error` (when given) says why.
bool write(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// Creates `dir` and every missing folder above it with mode 0700: our folders hold private history
// and confirmation tokens. An existing folder keeps its mode. True when `dir` is a folder afterwards.
bool makePrivateFolder(const QString& dir);

} // namespace AtomicFile
