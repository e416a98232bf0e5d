// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QStringList>

#include <memory>

#include "os/files/FileProblemMemory.h"

namespace ondrel {

/**
 * The organisation's settings: ondrel-agent/managed.json in the first of the system
 * configuration folders ($XDG_CONFIG_DIRS, default /etc/xdg) that holds one. The agent
 * never writes it. Read anew at every call.
 */
class ManagedConfiguration
{
public:
    explicit ManagedConfiguration(QStringList configDirs = standardDirs());

    static QStringList standardDirs();

    /// The path of the file in use, or empty when no folder holds one.
    QString path() const;

    /// Where the file may be, in order of precedence: the first that exists is in use.
    QStringList candidatePaths() const;

    /// The managed dictionary; empty when there is none or it cannot be read (see JsonObjectFile).
    QJsonObject dictionary() const;

private:
    QStringList m_configDirs;
    std::shared_ptr<FileProblemMemory> m_reported; // shared by copies
};

} // namespace ondrel
