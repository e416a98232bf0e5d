// SPDX-License-Identifier: MIT
#include "os/files/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/process/SystemError.h"

namespace ondrel {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnly | QFileDevice::ExeOwner;

/**
 * QSaveFile gives its new copy the mode of the file it replaces, or the umask's mode when
 * there is none, and only then could we narrow it: someone who opened it in between could
 * read what follows. So the file it replaces is made ours alone first, created empty when
 * missing. True when that empty file was created here.
 */
bool prepareTarget(const QString &path)
{
    const QFileInfo target(path);
    if (target.isFile()) {
        QFile::setPermissions(path, kOwnerOnly);
        return false;
    }
    if (target.exists() || target.isSymLink())
        return false;
    QFile placeholder(path);
    return placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
}

/// The link at `path`, if one stands there and `links` says not to follow it, removed (never
/// what it points at). False when it stays.
bool removeLink(const QString &path, FileLinks links)
{
    if (links == FileLinks::Followed || !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

} // namespace

bool makePrivateFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makePrivateFolder(parent))
        return false;
    // Created with its final mode, whatever the umask: it is never open to others, not even
    // for a moment. Folders above it that were missing (~/.config, say) get the same, as the
    // XDG base directory convention asks.
    return QDir().mkdir(folder, kOwnerOnlyFolder) || QFileInfo(folder).isDir(); // or made meanwhile
}

bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *problem, FileLinks links)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolder(folder)) {
        *problem = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    if (!removeLink(path, links)) {
        *problem = QStringLiteral("cannot remove the symbolic link in its place");
        return false;
    }
    const bool placeholder = prepareTarget(path);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // QSaveFile chose on open() where it renames to: a link made since (by this user,
        // in a private folder) would have been followed.
        if (links == FileLinks::NotFollowed && QFileInfo(path).isSymLink()) {
            file.cancelWriting();
            *problem = QStringLiteral("a symbolic link took its place");
            return false;
        }
        // Narrowed before the first byte, whatever mode it started with; a file system
        // without modes refuses, and has nothing to narrow.
        file.setPermissions(kOwnerOnly);
        if (file.write(bytes) == bytes.size() && file.commit())
            return true;
    }
    *problem = file.errorString();
    if (placeholder) // no empty file is left behind in place of a missing one
        QFile::remove(path);
    return false;
}

int openPrivateFile(const QString &path, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    // Twice at most: what stood in the file's place is removed once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.constData(),
            O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
        // ELOOP: a symbolic link; ENXIO: a socket.
        if (fd < 0 && errno != ELOOP && errno != ENXIO) {
            *problem = SystemError::describe(errno);
            return -1;
        }
        if (fd >= 0) {
            struct stat status = {};
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
                if ((status.st_mode & 07777) == (S_IRUSR | S_IWUSR) || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0)
                    return fd;
                *problem = SystemError::describe(errno);
                ::close(fd);
                return -1;
            }
            ::close(fd);
        }
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            *problem = SystemError::describe(errno);
            return -1;
        }
    }
    *problem = QStringLiteral("not a regular file");
    return -1;
}

} // namespace ondrel
