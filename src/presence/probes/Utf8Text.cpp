// SPDX-License-Identifier: MIT
#include "presence/probes/Utf8Text.h"

#include <QStringDecoder>

namespace ondrel {

std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes, LeadingByteOrderMark mark)
{
    // Stateless: an incomplete sequence at the end is an error, not state for a next call.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (mark == LeadingByteOrderMark::keep)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(QStringConverter::Utf8, flags);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ondrel
