// SPDX-License-Identifier: MIT
#include "os/files/BoundedFileRead.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/process/SystemError.h"

namespace ondrel {

namespace {

BoundedFileRead unreadable(QString problem)
{
    return { BoundedFileRead::State::Unreadable, {}, std::move(problem) };
}

} // namespace

BoundedFileRead readBoundedFile(const QString &path, qint64 maxSize, FileLinks links)
{
    // Opened without blocking and examined through the open descriptor: a FIFO in its place
    // would hold a plain open() until a writer comes, and a check before the open could be
    // answered by another file than the one opened.
    const int noFollow = links == FileLinks::NotFollowed ? O_NOFOLLOW : 0;
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        if (errno == ELOOP && noFollow)
            return unreadable(QStringLiteral("not a regular file"));
        return unreadable(SystemError::describe(errno));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadable(file.errorString());
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return unreadable(SystemError::describe(errno));
    if (!S_ISREG(status.st_mode))
        return unreadable(QStringLiteral("not a regular file"));
    QByteArray bytes;
    if (status.st_size <= maxSize) {
        bytes = file.read(status.st_size + 1);
        // It grew since fstat(): it may, up to the limit.
        if (bytes.size() > status.st_size)
            bytes += file.read(maxSize + 1 - bytes.size());
    }
    if (status.st_size > maxSize || bytes.size() > maxSize)
        return unreadable(QStringLiteral("larger than %1 bytes").arg(maxSize));
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    return { BoundedFileRead::State::Read, std::move(bytes), {} };
}

} // namespace ondrel
