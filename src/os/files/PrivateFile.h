// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace ondrel {

/**
 * Creates `path`, one of the agent's own folders, with mode 0700 when it is missing, and so
 * every missing folder above it, whatever the umask. A folder that exists keeps its mode.
 * True when `path` is a folder afterwards.
 */
bool makePrivateFolder(const QString &path);

/**
 * Replaces the file at `path` atomically with `bytes`, readable and writable by the owner
 * alone (0600); no copy of the file is ever readable by others, not even empty. The file's
 * folder is made with makePrivateFolder() when missing. On failure returns false and sets
 * `problem` to why.
 */
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *problem);

} // namespace ondrel
