// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

namespace ondrel::fuzz {

/// What a plain reading of a text by the JSON grammar (RFC 8259, UTF-8 by RFC 3629) finds.
struct ReferenceJson
{
    enum class Top { none, object, array, scalar };

    bool wellFormed = false;
    Top top = Top::none;
    /// Deepest nesting of objects and arrays seen (also in a text that is not well formed).
    int depth = 0;
    /// The text starts with a UTF-8 byte-order mark, which a reader may skip or refuse (RFC
    /// 8259 8.1); the fields above describe the text behind it.
    bool byteOrderMark = false;
    /// A number that no double holds: it overflows, or it is not zero yet rounds to zero.
    /// JSON lets a reader refuse it (RFC 8259 6).
    bool numberBeyondDouble = false;

    /// Nesting beyond this is not read; such a text counts as not well formed.
    static constexpr int maximumDepth = 2000;

    static ReferenceJson read(QByteArrayView text);
};

} // namespace ondrel::fuzz
