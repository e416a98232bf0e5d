// SPDX-License-Identifier: MIT
#include "presence/Utf8Text.h"

#include <QStringDecoder>

namespace ondrel {

std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes)
{
    // Stateless: an incomplete sequence at the end is an error, not state for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ondrel
