// SPDX-License-Identifier: MIT
#include "os/files/FileProblemMemory.h"

#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

namespace ondrel {

namespace {

/// What changes when the file is written, replaced, or its mode is changed; empty when it is gone.
QByteArray fileState(const QString &path)
{
    struct stat status = {};
    // stat follows symbolic links, so the state is that of the file a link leads to; any failure,
    // a missing file included, gives the empty state.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // Device and inode change when the file is replaced by a rename, size and modification time
    // when it is rewritten, and mode and change time when only its mode is changed.
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':'
        + QByteArray::number(quint64(status.st_mode)) + ':' + QByteArray::number(qint64(status.st_size)) + ':'
        + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' + QByteArray::number(status.st_mtim.tv_nsec)
        + ':' + QByteArray::number(qint64(status.st_ctim.tv_sec)) + '.'
        + QByteArray::number(status.st_ctim.tv_nsec);
}

} // namespace

bool FileProblemMemory::isNew(const QString &path, const QString &problem)
{
    // Built before the lock is taken, so stat never runs under it; for a file that has gone the
    // key is just the problem and a line feed.
    const QByteArray reported = problem.toUtf8() + '\n' + fileState(path);
    const QMutexLocker lock(&m_mutex);
    auto it = m_reported.find(path);
    if (it != m_reported.end() && *it == reported)
        return false;
    // insert overwrites, so each path keeps only its latest report.
    m_reported.insert(path, reported);
    return true;
}

void FileProblemMemory::forget(const QString &path)
{
    const QMutexLocker lock(&m_mutex);
    m_reported.remove(path);
}

} // namespace ondrel
