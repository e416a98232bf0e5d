// SPDX-License-Identifier: MIT
#include "wire/JsonText.h"

namespace ondrel {

QJsonDocument parseJsonText(const QByteArray &json, QJsonParseError *error)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    const qsizetype start = json.startsWith(mark) ? mark.size() : 0;
    if (json.indexOf(mark, start) < 0)
        return QJsonDocument::fromJson(json, error);
    // Escaped, the character reaches the string as it is. Outside strings the mark is no JSON
    // either way, so nothing that was refused becomes accepted.
    QByteArray escaped = json.sliced(start);
    escaped.replace(mark, QByteArrayLiteral("\\ufeff"));
    return QJsonDocument::fromJson(json.first(start) + escaped, error);
}

} // namespace ondrel
