#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <stdexcept>

// Files of the kinds a folder an agent names may hold: ordinary ones, FIFOs, links and very large
// files. Every step that fails throws, which fails the running test.
namespace FolderTree {

inline void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A FIFO nobody writes to: opening it for reading the ordinary way would wait forever.
inline void fifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::runtime_error("cannot make fifo " + path.toStdString());
}

inline void link(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::link(target, path))
        throw std::runtime_error("cannot link " + path.toStdString());
}

constexpr qsizetype bigFileBytes = 50 * 1024 * 1024;

// `head`, then `fill` repeated up to 50 MB, then `tail`.
// Written a piece at a time: the whole file is never in memory.
inline void big(const QString& path, const QByteArray& head, const QByteArray& fill, const QByteArray& tail)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    qsizetype left = (bigFileBytes - head.size()) / fill.size();
    const qsizetype perPiece = (1 << 20) / fill.size();
    const QByteArray piece = fill.repeated(perPiece);
    while (left > 0) {
        const QByteArray part = left >= perPiece ? piece : fill.repeated(left);
        if (f.write(part) != part.size())
            throw std::runtime_error("cannot write " + path.toStdString());
        left -= left >= perPiece ? perPiece : left;
    }
    if (f.write(tail) != tail.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace FolderTree
