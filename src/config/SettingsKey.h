// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonValue>
#include <QString>

#include <cstddef>

namespace ondrel {

/// Every setting the agent reads or writes. The key strings live only in SettingsKey.cpp.
enum class SettingsKey {
    AgentEndpoint,
    RegistrationKey,
    Username,
    DebugEnabled,
    SerialMonitoring,
    AllowQuit,
    AgentId,
    IsRegistered,
    ProjectId,
    InstanceId,
    FingerprintUrl,
    FingerprintExpiry,
    FingerprintETag,
};

/// The number of keys; a key's enumerator value is its index in the key table.
inline constexpr std::size_t kSettingsKeyCount = 13;

enum class SettingsStore {
    ManagedFirst, ///< the managed configuration wins, else the user's defaults
    UserDefaults, ///< the user's defaults only
};

enum class SettingsType { String, Boolean, Integer };

struct SettingsKeyInfo
{
    SettingsKey key;
    const char16_t *name;
    SettingsStore store;
    SettingsType type;
    /// Value when absent: none for strings, false for booleans, 0 for integers.
    QJsonValue absent() const;
};

/// The one table of settings keys.
const SettingsKeyInfo &settingsKeyInfo(SettingsKey key);
QString settingsKeyName(SettingsKey key);

} // namespace ondrel
