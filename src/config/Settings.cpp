// SPDX-License-Identifier: MIT
#include "config/Settings.h"

#include <QJsonObject>

namespace ondrel {

namespace {

// Checks in debug builds that an accessor matches the key's declared type. In release builds the
// assertion compiles away, and Q_UNUSED keeps the parameters from warning.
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

// The plain constructor leaves m_cache null, so every read goes to the sources. The watched
// variant adds a cache built over the same user defaults and managed configuration.
Settings Settings::watched(UserDefaults userDefaults, ManagedConfiguration managed)
{
    Settings settings(userDefaults, managed);
    settings.m_cache = std::make_shared<SettingsCache>(std::move(userDefaults), std::move(managed));
    return settings;
}

QJsonValue Settings::managedValue(SettingsKey key) const
{
    // With cached values, a managed value comes from an array indexed by the key. When the cache
    // holds no managed values, Undefined is returned, so the callers fall back to the user value.
    // Without a cache, the managed dictionary is read again on each call.
    if (const SettingsCache::Values *cached = m_cache ? m_cache->values() : nullptr)
        return cached->hasManaged ? cached->managed[static_cast<std::size_t>(key)]
                                  : QJsonValue(QJsonValue::Undefined);
    const QJsonObject dictionary = m_managed.dictionary();
    return dictionary.value(settingsKeyName(key));
}

QJsonValue Settings::userValue(SettingsKey key) const
{
    if (const SettingsCache::Values *cached = m_cache ? m_cache->values() : nullptr)
        return cached->user[static_cast<std::size_t>(key)];
    return m_userDefaults.value(settingsKeyName(key));
}

std::optional<QString> Settings::managedString(SettingsKey key) const
{
    assertKind(key, SettingsType::String);
    const QJsonValue managed = managedValue(key);
    // A managed string overrides the user's value. A managed value of any other type is ignored
    // and the user value is read instead.
    if (managed.isString())
        return managed.toString();
    return UserDefaults::stringOf(userValue(key));
}

bool Settings::managedBool(SettingsKey key) const
{
    assertKind(key, SettingsType::Boolean);
    const QJsonValue managed = managedValue(key);
    // A managed boolean also accepts a number, which booleanOf converts. Any other managed type
    // falls through to the user value.
    if (managed.isBool() || managed.isDouble())
        return UserDefaults::booleanOf(managed);
    return UserDefaults::booleanOf(userValue(key));
}

std::optional<QString> Settings::string(SettingsKey key) const
{
    assertKind(key, SettingsType::String);
    // Reads only the user value; managed configuration plays no part here.
    return UserDefaults::stringOf(userValue(key));
}

bool Settings::boolean(SettingsKey key) const
{
    assertKind(key, SettingsType::Boolean);
    return UserDefaults::booleanOf(userValue(key));
}

qint64 Settings::integer(SettingsKey key) const
{
    assertKind(key, SettingsType::Integer);
    return UserDefaults::integerOf(userValue(key));
}

// Every setter and remove() goes through here, and the result they report is `succeeded`
// unchanged.
bool Settings::written(bool succeeded) const
{
    // Invalidated whatever the outcome: a failed write may still have moved a corrupt file aside.
    if (m_cache)
        m_cache->invalidate();
    return succeeded;
}

bool Settings::setString(SettingsKey key, const QString &value) const
{
    assertKind(key, SettingsType::String);
    return written(m_userDefaults.setValue(settingsKeyName(key), value));
}

bool Settings::setBool(SettingsKey key, bool value) const
{
    assertKind(key, SettingsType::Boolean);
    return written(m_userDefaults.setValue(settingsKeyName(key), value));
}

bool Settings::setInteger(SettingsKey key, qint64 value) const
{
    assertKind(key, SettingsType::Integer);
    return written(m_userDefaults.setValue(settingsKeyName(key), value));
}

bool Settings::remove(SettingsKey key) const
{
    // No type check is made, so a key of any type may be removed.
    return written(m_userDefaults.remove(settingsKeyName(key)));
}

} // namespace ondrel
