// SPDX-License-Identifier: MIT
#pragma once

#include <QFileSystemWatcher>
#include <QJsonValue>
#include <QStringList>

#include <array>
#include <atomic>

#include "config/SettingsKey.h"
#include "os/files/ManagedConfiguration.h"
#include "os/files/UserDefaults.h"

namespace ondrel {

/**
 * What the two settings files hold, read again only after they changed: a file watcher on
 * the files and on their folders (or, while a folder is missing, the nearest one that
 * exists) reports every write, atomic replacement, creation and removal, and each report
 * marks the values stale; so does invalidate(), which writers call at once.
 *
 * A change made by another process is seen once the event loop has delivered the
 * watcher's report. Serves only the thread that made it (the watcher's); elsewhere
 * values() answers null and the caller reads the files itself.
 */
class SettingsCache
{
public:
    struct Values
    {
        /// Whether the managed dictionary has any entry; an empty one counts as none.
        bool hasManaged = false;
        /// Per key, by enumerator value: the managed and the user's value, undefined when absent.
        std::array<QJsonValue, kSettingsKeyCount> managed;
        std::array<QJsonValue, kSettingsKeyCount> user;
    };

    SettingsCache(UserDefaults userDefaults, ManagedConfiguration managed);
    SettingsCache(const SettingsCache &) = delete;
    SettingsCache &operator=(const SettingsCache &) = delete;

    /// The current values, read again first when a file changed; null off the owning thread.
    const Values *values();

    /// Marks the values stale; callable from any thread.
    void invalidate() { m_changes.fetch_add(1, std::memory_order_release); }

private:
    void refresh();
    bool watchFiles();
    QStringList watchedPaths() const;

    UserDefaults m_userDefaults;
    ManagedConfiguration m_managed;
    QFileSystemWatcher m_watcher;
    std::atomic<quint64> m_changes { 1 };
    quint64 m_seen = 0;
    Values m_values;
};

} // namespace ondrel
