// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>

namespace ondrel::test {

/// Makes an EDID base block: a real-looking header, timing and checksum, with the serial
/// number and the text descriptors a test asks for (raw bytes, so hostile ones too).
class EdidBuilder
{
public:
    EdidBuilder &serialNumber(quint32 serial)
    {
        m_serial = serial;
        return *this;
    }
    EdidBuilder &name(const QByteArray &text) { return textDescriptor(0xFC, text); }
    EdidBuilder &serialText(const QByteArray &text) { return textDescriptor(0xFF, text); }
    /// An 18-byte descriptor taken as it is.
    EdidBuilder &rawDescriptor(const QByteArray &descriptor)
    {
        m_descriptors.append(descriptor.leftJustified(18, '\0', true));
        return *this;
    }

    QByteArray build() const
    {
        QByteArray block(128, '\0');
        const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
        block.replace(0, header.size(), header);
        block[8] = '\x10'; // manufacturer and product code: any values
        block[9] = '\xAC';
        for (int i = 0; i < 4; ++i)
            block[12 + i] = char((m_serial >> (8 * i)) & 0xFF);
        block[18] = 1; // version 1.4
        block[19] = 4;
        // First slot: a detailed timing, as every display has (non-zero pixel clock).
        block.replace(54, 18, QByteArray::fromHex("023a801871382d40582c4500fd1e1100001e"));
        for (int slot = 0; slot < 3; ++slot) {
            // Unused slots hold the dummy descriptor (tag 0x10).
            const QByteArray descriptor
                = slot < m_descriptors.size() ? m_descriptors.at(slot) : QByteArray::fromHex("0000001000");
            block.replace(72 + 18 * slot, 18, descriptor.leftJustified(18, '\0', true));
        }
        quint8 sum = 0;
        for (int i = 0; i < 127; ++i)
            sum = quint8(sum + quint8(block.at(i)));
        block[127] = char(quint8(256 - sum));
        return block;
    }

private:
    // Up to 13 bytes, ended by a line feed and padded with blanks when shorter.
    EdidBuilder &textDescriptor(quint8 tag, const QByteArray &text)
    {
        QByteArray descriptor = QByteArray::fromHex("000000");
        descriptor += char(tag);
        descriptor += '\0';
        QByteArray body = text.left(13);
        if (body.size() < 13)
            body = (body + '\n').leftJustified(13, ' ');
        return rawDescriptor(descriptor + body);
    }

    quint32 m_serial = 0;
    QList<QByteArray> m_descriptors;
};

} // namespace ondrel::test
