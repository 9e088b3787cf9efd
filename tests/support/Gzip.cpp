#include "Gzip.h"

#include <QtEndian>

#include <array>
#include <cstdint>

namespace {

std::uint32_t crc32(const QByteArray& data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendLittleEndian(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray gzipped(const QByteArray& data)
{
    // qCompress gives a four-byte length, then a zlib stream: a two-byte header, the deflate data
    // gzip wants, and a four-byte checksum gzip does not.
    const QByteArray zlib = qCompress(data, 9);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out.append(zlib.mid(6, zlib.size() - 6 - 4));
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, static_cast<std::uint32_t>(data.size()));
    return out;
}
