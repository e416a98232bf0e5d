// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintConditionType.h"

#include <QHash>

#include <array>

namespace ondrel {

namespace {
constexpr std::array rawValues {
    u"internalIp",
    u"externalIp",
    u"ping",
    u"webContent",
    u"tcpConnection",
    u"or",
};
} // namespace

QString rawValue(FingerprintConditionType type)
{
    return QString::fromUtf16(rawValues.at(static_cast<size_t>(type)));
}

std::optional<FingerprintConditionType> fingerprintConditionTypeFromRawValue(QStringView text)
{
    for (size_t i = 0; i < rawValues.size(); ++i) {
        if (text == QStringView(rawValues[i]))
            return static_cast<FingerprintConditionType>(i);
    }
    return std::nullopt;
}

size_t qHash(FingerprintConditionType type, size_t seed)
{
    return qHashMulti(seed, rawValue(type));
}

} // namespace ondrel
