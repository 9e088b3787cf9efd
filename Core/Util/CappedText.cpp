#include "CappedText.h"

namespace CappedText {

QString capped(const QString& text, qsizetype limitBytes)
{
    // Most texts are far below the bound: their UTF-8 size is at most three bytes per UTF-16 unit.
    if (text.size() * 3 <= limitBytes)
        return text;
    const qsizetype room = limitBytes - markerBytes;
    qsizetype bytes = 0;
    qsizetype kept = -1;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t unit = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (kept < 0 && bytes + size > room)
            kept = i;
        bytes += size;
        if (bytes > limitBytes)
            return text.left(kept) + QString::fromUtf8(marker);
        i += units;
    }
    return text;
}

qsizetype wholeCharacters(const char* data, qsizetype size)
{
    // Back over the continuation bytes at the end to the sequence's lead byte, which says how long
    // the sequence is.
    qsizetype lead = size;
    while (lead > 0 && size - lead < 4 && (static_cast<unsigned char>(data[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return size;
    const unsigned char first = static_cast<unsigned char>(data[lead - 1]);
    const qsizetype length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return size - (lead - 1) >= length ? size : lead - 1;
}

} // namespace CappedText
