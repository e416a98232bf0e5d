// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace ondrel {

/// Which test a fingerprint condition is. The JSON form is the raw value.
enum class FingerprintConditionType {
    internalIp,
    externalIp,
    ping,
    webContent,
    connection, // "tcpConnection"
    orGroup, // "or": holds only nested rules
};

/// The number of types; a type's enumerator value is its index in every table by type.
inline constexpr std::size_t kFingerprintConditionTypeCount = 6;

QString rawValue(FingerprintConditionType type);
/// An exact, case-sensitive match of one of the raw values; none otherwise.
std::optional<FingerprintConditionType> fingerprintConditionTypeFromRawValue(QStringView text);

/// Feeds the raw value text.
size_t qHash(FingerprintConditionType type, size_t seed = 0);

} // namespace ondrel
