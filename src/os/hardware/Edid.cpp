// SPDX-License-Identifier: MIT
#include "os/hardware/Edid.h"

#include <array>

namespace ondrel {

namespace {

constexpr std::array<quint8, 8> header { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
constexpr qsizetype serialOffset = 12;
constexpr std::array<qsizetype, 4> descriptorOffsets { 54, 72, 90, 108 };
constexpr qsizetype descriptorSize = 18;
constexpr qsizetype textOffset = 5;
constexpr quint8 monitorNameTag = 0xFC;
constexpr quint8 serialTextTag = 0xFF;

quint8 byteAt(QByteArrayView bytes, qsizetype index)
{
    return static_cast<quint8>(bytes[index]);
}

// A display descriptor starts with a zero pixel clock and a zero byte; anything else is a
// detailed timing, whatever the following bytes look like.
std::optional<quint8> descriptorTag(QByteArrayView descriptor)
{
    if (byteAt(descriptor, 0) != 0 || byteAt(descriptor, 1) != 0 || byteAt(descriptor, 2) != 0)
        return std::nullopt;
    return byteAt(descriptor, 3);
}

// Up to 13 characters, ended by a line feed and padded with blanks.
QString descriptorText(QByteArrayView descriptor)
{
    QByteArrayView text = descriptor.sliced(textOffset);
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text = text.first(end);
    return QString::fromLatin1(text).trimmed();
}

} // namespace

std::optional<Edid> Edid::parse(QByteArrayView bytes, QString *problem)
{
    const auto fail = [problem](const QString &reason) -> std::optional<Edid> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    if (bytes.size() < blockSize)
        return fail(QStringLiteral("%1 bytes, shorter than a base block").arg(bytes.size()));
    for (qsizetype i = 0; i < qsizetype(header.size()); ++i) {
        if (byteAt(bytes, i) != header[size_t(i)])
            return fail(QStringLiteral("no EDID header"));
    }

    Edid edid;
    edid.serialNumber = quint32(byteAt(bytes, serialOffset)) | quint32(byteAt(bytes, serialOffset + 1)) << 8
        | quint32(byteAt(bytes, serialOffset + 2)) << 16 | quint32(byteAt(bytes, serialOffset + 3)) << 24;
    for (const qsizetype offset : descriptorOffsets) {
        const QByteArrayView descriptor = bytes.sliced(offset, descriptorSize);
        const std::optional<quint8> tag = descriptorTag(descriptor);
        // The first descriptor of each kind counts.
        if (tag == monitorNameTag && edid.productName.isEmpty())
            edid.productName = descriptorText(descriptor);
        else if (tag == serialTextTag && edid.serialText.isEmpty())
            edid.serialText = descriptorText(descriptor);
    }
    return edid;
}

} // namespace ondrel
