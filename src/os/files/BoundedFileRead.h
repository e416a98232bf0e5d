// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include "os/files/FileLinks.h"

namespace ondrel {

/// What readBoundedFile() found.
struct BoundedFileRead
{
    enum class State { Missing, Read, Unreadable };

    State state = State::Missing;
    /// Read: the whole file.
    QByteArray bytes;
    /// Unreadable: why.
    QString problem;
};

/**
 * Reads the whole file at `path` without ever blocking, for files another program may have
 * replaced. A missing file (or folder) is Missing. Unreadable: one that cannot be opened or
 * read, is not a regular file (a FIFO, a device; with `links` NotFollowed, a symbolic link)
 * or holds more than `maxSize` bytes, also when it grows past that while being read.
 */
BoundedFileRead readBoundedFile(const QString &path, qint64 maxSize, FileLinks links = FileLinks::Followed);

} // namespace ondrel
