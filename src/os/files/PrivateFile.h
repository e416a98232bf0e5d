// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include "os/files/FileLinks.h"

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
 * folder is made with makePrivateFolder() when missing. With `links` Followed a symbolic link
 * at `path` has its target replaced; NotFollowed, the link itself is: the new file takes its
 * place, and what it pointed at is never touched. On failure returns false and sets
 * `problem` to why.
 */
bool writePrivateFile(
    const QString &path, const QByteArray &bytes, QString *problem, FileLinks links = FileLinks::Followed);

/**
 * Opens the agent's own file at `path` for reading, to hold it (a lock): never through a
 * symbolic link, and never anything but a regular file, since what stands there in its place
 * (a link, a FIFO) is removed first. Created 0600 when missing, whatever the umask; one that
 * exists is narrowed to 0600. Returns the descriptor (close-on-exec), or -1 with `problem`
 * set to why.
 */
int openPrivateFile(const QString &path, QString *problem);

} // namespace ondrel
