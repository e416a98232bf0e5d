// SPDX-License-Identifier: MIT
#include "config/SettingsKey.h"

#include <array>

namespace ondrel {

namespace {

using S = SettingsStore;
using T = SettingsType;

/// Names every key in a switch, so that the compiler (-Wswitch) fails the build on a key
/// added to the enumeration and not here.
constexpr bool isEnumerator(SettingsKey key)
{
    // Each enumerator falls through to the single true. A value cast from outside the enumeration,
    // such as kSettingsKeyCount itself, reaches the false below, and the static_assert under this
    // function depends on that.
    switch (key) {
    case SettingsKey::AgentEndpoint:
    case SettingsKey::RegistrationKey:
    case SettingsKey::Username:
    case SettingsKey::DebugEnabled:
    case SettingsKey::SerialMonitoring:
    case SettingsKey::AllowQuit:
    case SettingsKey::AgentId:
    case SettingsKey::IsRegistered:
    case SettingsKey::ProjectId:
    case SettingsKey::InstanceId:
    case SettingsKey::FingerprintUrl:
    case SettingsKey::FingerprintExpiry:
    case SettingsKey::FingerprintETag:
        return true;
    }
    return false;
}

// The enumerators take the values 0, 1, 2 ... (the table below checks it), so the count is
// the first value that names none.
static_assert(isEnumerator(static_cast<SettingsKey>(kSettingsKeyCount - 1))
        && !isEnumerator(static_cast<SettingsKey>(kSettingsKeyCount)),
    "kSettingsKeyCount counts every key");

// One row per key, in enumerator order: the key, the name it has in both files, which file it is
// read from, and the type it must be read and written as. The names are u"" literals, so their
// pointers stay valid for the whole run.
constexpr std::array<SettingsKeyInfo, kSettingsKeyCount> kKeys { {
    { SettingsKey::AgentEndpoint, u"agentEndpoint", S::ManagedFirst, T::String },
    { SettingsKey::RegistrationKey, u"registrationKey", S::ManagedFirst, T::String },
    { SettingsKey::Username, u"username", S::ManagedFirst, T::String },
    { SettingsKey::DebugEnabled, u"debugEnabled", S::ManagedFirst, T::Boolean },
    { SettingsKey::SerialMonitoring, u"serialMonitoring", S::ManagedFirst, T::Boolean },
    { SettingsKey::AllowQuit, u"allowQuit", S::ManagedFirst, T::Boolean },
    { SettingsKey::AgentId, u"agentID", S::UserDefaults, T::String },
    { SettingsKey::IsRegistered, u"isRegistered", S::UserDefaults, T::Boolean },
    { SettingsKey::ProjectId, u"projectID", S::UserDefaults, T::String },
    { SettingsKey::InstanceId, u"instanceID", S::UserDefaults, T::String },
    { SettingsKey::FingerprintUrl, u"fingerprintURL", S::UserDefaults, T::String },
    { SettingsKey::FingerprintExpiry, u"fingerprintExpiry", S::UserDefaults, T::Integer },
    { SettingsKey::FingerprintETag, u"fingerprintETag", S::UserDefaults, T::String },
} };

constexpr bool keysInEnumeratorOrder()
{
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // A row out of place, say AgentId at index 5, makes this false, and the static_assert
        // below stops the build. This keeps each key's index in the table equal to its enumerator
        // value.
        if (static_cast<std::size_t>(kKeys[i].key) != i)
            return false;
    }
    return true;
}
static_assert(keysInEnumeratorOrder(), "the key table follows the enumeration");

} // namespace

QJsonValue SettingsKeyInfo::absent() const
{
    // Strings have no default, so they answer undefined, which callers can tell apart from an
    // empty string; booleans and integers answer JSON false and 0.
    switch (type) {
    case SettingsType::String:
        return QJsonValue(QJsonValue::Undefined);
    case SettingsType::Boolean:
        return false;
    case SettingsType::Integer:
        return 0;
    }
    // Reached only by a value outside SettingsType, which gets the string case's undefined.
    return QJsonValue(QJsonValue::Undefined);
}

const SettingsKeyInfo &settingsKeyInfo(SettingsKey key)
{
    // A linear search over the rows; because the static_asserts prove every enumerator has a row,
    // any valid key returns inside the loop.
    for (const SettingsKeyInfo &info : kKeys) {
        if (info.key == key)
            return info;
    }
    // Only a value cast from outside the enumeration can get here.
    Q_UNREACHABLE();
}

QString settingsKeyName(SettingsKey key)
{
    // A new QString is built at each call, read up to the literal's terminating null.
    return QString::fromUtf16(settingsKeyInfo(key).name);
}

} // namespace ondrel
