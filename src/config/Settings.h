// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "config/SettingsCache.h"
#include "config/SettingsKey.h"
#include "os/files/ManagedConfiguration.h"
#include "os/files/UserDefaults.h"

namespace ondrel {

/**
 * The agent's settings: the organisation's managed configuration over the user's
 * defaults, read anew at every call. Reading or writing a key as another type than
 * the key table gives it is a programming error (asserted).
 *
 * Copies share process state, the agent identifier that could not be stored (see agentID)
 * and, when made by watched(), the cache of the files: the composition root makes one
 * Settings and hands out copies of it.
 */
class Settings
{
public:
    Settings(
        UserDefaults userDefaults = UserDefaults(), ManagedConfiguration managed = ManagedConfiguration());

    /**
     * Settings that read the files again only after they changed (see SettingsCache), for
     * callers that read at a high rate, such as the debug switch at every log line. A write
     * through these Settings or a copy is seen at the next read; a change by anybody else
     * once the event loop has delivered the file watcher's report.
     */
    static Settings watched(
        UserDefaults userDefaults = UserDefaults(), ManagedConfiguration managed = ManagedConfiguration());

    /// The managed string when the managed dictionary is non-empty and holds a string
    /// under the key; else the user's string; else none.
    std::optional<QString> managedString(SettingsKey key) const;

    /// The managed number or boolean (non-zero is true) under the same conditions;
    /// else the user's boolean (false when absent).
    bool managedBool(SettingsKey key) const;

    std::optional<QString> string(SettingsKey key) const;
    bool boolean(SettingsKey key) const;
    qint64 integer(SettingsKey key) const;

    /// The writes return false when the user defaults could not be written. The failure is
    /// logged there already, with the file and the reason: a caller with nothing to add
    /// ignores the result, saying so.
    [[nodiscard]] bool setString(SettingsKey key, const QString &value) const;
    [[nodiscard]] bool setBool(SettingsKey key, bool value) const;
    [[nodiscard]] bool setInteger(SettingsKey key, qint64 value) const;
    [[nodiscard]] bool remove(SettingsKey key) const;

    const UserDefaults &userDefaults() const { return m_userDefaults; }

    /// The agent identifier created by this process that the user defaults could not
    /// keep; empty until then. Shared by all copies of this Settings; never null.
    std::shared_ptr<QString> unstoredAgentId() const { return m_unstoredAgentId; }

private:
    /// The managed value of the key; undefined when absent or when the dictionary is empty.
    QJsonValue managedValue(SettingsKey key) const;
    QJsonValue userValue(SettingsKey key) const;
    bool written(bool succeeded) const;

    UserDefaults m_userDefaults;
    ManagedConfiguration m_managed;
    std::shared_ptr<QString> m_unstoredAgentId = std::make_shared<QString>();
    std::shared_ptr<SettingsCache> m_cache; // null: the files are read at every call
};

} // namespace ondrel
