#pragma once

#include <QByteArray>

// `data` in the gzip format, as a server sends a body with "Content-Encoding: gzip".
QByteArray gzipped(const QByteArray& data);
