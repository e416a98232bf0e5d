// SPDX-License-Identifier: MIT
#include "wire/StrictBase64.h"

namespace ondrel {

namespace {

bool isAlphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
        || u == u'/';
}

} // namespace

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    // Padded Base64 comes in whole groups of four characters, so any other length is refused
    // before anything else is looked at.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two trailing '=' count as padding; a third one, or an '=' earlier in the text, fails
    // the alphabet check below.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == u'=')
        ++padding;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i]))
            return std::nullopt;
    }
    // Qt's decoder runs with its abort-on-error check as well, and any status other than Ok gives
    // none.
    const auto decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace ondrel
