// SPDX-License-Identifier: MIT
#include "config/SettingsCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

namespace ondrel {

namespace {

/// `folder`, or the nearest folder above it that exists: where its creation will show.
QString nearestExistingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

SettingsCache::SettingsCache(UserDefaults userDefaults, ManagedConfiguration managed)
    : m_userDefaults(std::move(userDefaults))
    , m_managed(std::move(managed))
{
    QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher, [this] { invalidate(); });
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, [this] { invalidate(); });
}

const SettingsCache::Values *SettingsCache::values()
{
    if (QThread::currentThread() != m_watcher.thread())
        return nullptr;
    if (m_seen != m_changes.load(std::memory_order_acquire))
        refresh();
    return &m_values;
}

void SettingsCache::refresh()
{
    // Watch first, read second: a change after the read is reported, one before it is read.
    const quint64 changes = m_changes.load(std::memory_order_acquire);
    const bool watching = watchFiles();
    const QJsonObject managed = m_managed.dictionary();
    const QJsonObject user = m_userDefaults.values();
    m_values.hasManaged = !managed.isEmpty();
    for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
        const QString name = settingsKeyName(static_cast<SettingsKey>(i));
        m_values.managed[i] = managed.value(name);
        m_values.user[i] = user.value(name);
    }
    // A path that vanished while being added is watched on the next read instead.
    if (watching)
        m_seen = changes;
}

bool SettingsCache::watchFiles()
{
    // Watches are set anew at each refresh: one on a file that was replaced follows the old file.
    const QStringList old = m_watcher.files() + m_watcher.directories();
    if (!old.isEmpty())
        m_watcher.removePaths(old);
    return m_watcher.addPaths(watchedPaths()).isEmpty();
}

QStringList SettingsCache::watchedPaths() const
{
    QStringList paths;
    for (const QString &file : QStringList { m_userDefaults.path() } + m_managed.candidatePaths()) {
        const QFileInfo info(file);
        if (info.exists())
            paths << info.absoluteFilePath();
        paths << nearestExistingFolder(info.absolutePath());
    }
    paths.removeDuplicates();
    return paths;
}

} // namespace ondrel
