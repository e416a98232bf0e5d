// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace ondrel::test {

/// `piece` over and over until the text is at least `size` characters long.
inline QString repeated(const QString &piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

} // namespace ondrel::test
