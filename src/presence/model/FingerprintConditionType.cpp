// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintConditionType.h"

#include <QHash>

#include <array>

namespace ondrel {

namespace {

using Type = FingerprintConditionType;

/// Names every type in a switch, so that the compiler (-Wswitch) fails the build on a type
/// added to the enumeration and not here.
constexpr bool isEnumerator(Type type)
{
    switch (type) {
    case Type::internalIp:
    case Type::externalIp:
    case Type::ping:
    case Type::webContent:
    case Type::connection:
    case Type::orGroup:
        return true;
    }
    return false;
}

// The enumerators take the values 0, 1, 2 ... (the table below checks it), so the count is
// the first value that names none.
static_assert(isEnumerator(static_cast<Type>(kFingerprintConditionTypeCount - 1))
        && !isEnumerator(static_cast<Type>(kFingerprintConditionTypeCount)),
    "kFingerprintConditionTypeCount counts every type");

struct TypeInfo
{
    Type type;
    const char16_t *rawValue;
};

constexpr std::array<TypeInfo, kFingerprintConditionTypeCount> kTypes { {
    { Type::internalIp, u"internalIp" },
    { Type::externalIp, u"externalIp" },
    { Type::ping, u"ping" },
    { Type::webContent, u"webContent" },
    { Type::connection, u"tcpConnection" },
    { Type::orGroup, u"or" },
} };

constexpr bool typesInEnumeratorOrder()
{
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        if (static_cast<std::size_t>(kTypes[i].type) != i || kTypes[i].rawValue == nullptr)
            return false;
    }
    return true;
}
static_assert(typesInEnumeratorOrder(), "the type table follows the enumeration");

} // namespace

QString rawValue(FingerprintConditionType type)
{
    return QString::fromUtf16(kTypes.at(static_cast<std::size_t>(type)).rawValue);
}

std::optional<FingerprintConditionType> fingerprintConditionTypeFromRawValue(QStringView text)
{
    for (const TypeInfo &info : kTypes) {
        if (text == QStringView(info.rawValue))
            return info.type;
    }
    return std::nullopt;
}

size_t qHash(FingerprintConditionType type, size_t seed)
{
    return qHashMulti(seed, rawValue(type));
}

} // namespace ondrel
