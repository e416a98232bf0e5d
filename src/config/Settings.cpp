// SPDX-License-Identifier: MIT
#include "config/Settings.h"

#include <QJsonObject>

namespace ondrel {

namespace {

void assertKind(SettingsKey key, SettingsType type)
{
    Q_ASSERT_X(settingsKeyInfo(key).type == type, "Settings", "settings key used with another type");
    Q_UNUSED(key);
    Q_UNUSED(type);
}

} // namespace

Settings::Settings(UserDefaults userDefaults, ManagedConfiguration managed)
    : m_userDefaults(std::move(userDefaults))
    , m_managed(std::move(managed))
{ }

std::optional<QString> Settings::managedString(SettingsKey key) const
{
    assertKind(key, SettingsType::String);
    const QJsonObject dictionary = m_managed.dictionary();
    const QJsonValue managed = dictionary.value(settingsKeyName(key));
    if (!dictionary.isEmpty() && managed.isString())
        return managed.toString();
    return m_userDefaults.string(settingsKeyName(key));
}

bool Settings::managedBool(SettingsKey key) const
{
    assertKind(key, SettingsType::Boolean);
    const QJsonObject dictionary = m_managed.dictionary();
    const QJsonValue managed = dictionary.value(settingsKeyName(key));
    if (!dictionary.isEmpty() && (managed.isBool() || managed.isDouble()))
        return UserDefaults::booleanOf(managed);
    return m_userDefaults.boolean(settingsKeyName(key));
}

std::optional<QString> Settings::string(SettingsKey key) const
{
    assertKind(key, SettingsType::String);
    return m_userDefaults.string(settingsKeyName(key));
}

bool Settings::boolean(SettingsKey key) const
{
    assertKind(key, SettingsType::Boolean);
    return m_userDefaults.boolean(settingsKeyName(key));
}

qint64 Settings::integer(SettingsKey key) const
{
    assertKind(key, SettingsType::Integer);
    return m_userDefaults.integer(settingsKeyName(key));
}

bool Settings::setString(SettingsKey key, const QString &value) const
{
    assertKind(key, SettingsType::String);
    return m_userDefaults.setValue(settingsKeyName(key), value);
}

bool Settings::setBool(SettingsKey key, bool value) const
{
    assertKind(key, SettingsType::Boolean);
    return m_userDefaults.setValue(settingsKeyName(key), value);
}

bool Settings::setInteger(SettingsKey key, qint64 value) const
{
    assertKind(key, SettingsType::Integer);
    return m_userDefaults.setValue(settingsKeyName(key), value);
}

bool Settings::remove(SettingsKey key) const
{
    return m_userDefaults.remove(settingsKeyName(key));
}

std::optional<QString> managedString(SettingsKey key)
{
    return Settings().managedString(key);
}

bool managedBool(SettingsKey key)
{
    return Settings().managedBool(key);
}

} // namespace ondrel
