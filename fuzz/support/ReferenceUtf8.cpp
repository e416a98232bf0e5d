// SPDX-License-Identifier: MIT
#include "ReferenceUtf8.h"

namespace ondrel::fuzz {

// Expects at to lie inside bytes. Lead bytes C0, C1 and F5 to FF give 0, as do lone continuation
// bytes. E0 80 80 gives 0 because its second byte is below the narrowed low of A0, and so does ED
// A0 80, whose second byte is above the high of 9F. A sequence cut off by the end also gives 0.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&bytes](qsizetype index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned low = 0x80; // the allowed range of the second byte, narrowed to exclude
    unsigned high = 0xBF; // overlong forms, surrogates and values beyond U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned continuation = byte(at + i);
        if (continuation < (i == 1 ? low : 0x80) || continuation > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

bool isWellFormedUtf8(QByteArrayView bytes)
{
    // An empty input passes, since the loop never runs.
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace ondrel::fuzz
