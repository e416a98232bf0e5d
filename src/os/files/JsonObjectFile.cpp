// SPDX-License-Identifier: MIT
#include "os/files/JsonObjectFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files/PrivateFile.h"
#include "os/process/SystemError.h"
#include "wire/JsonText.h"

namespace ondrel {

namespace {

/// Far above any settings file; reading more would stall every read and write of the settings.
constexpr qint64 kMaxFileSize = 1024 * 1024;

} // namespace

JsonObjectFile::JsonObjectFile(QString path, std::shared_ptr<FileProblemMemory> reported)
    : m_path(std::move(path))
    , m_reported(std::move(reported))
    , m_log(SystemLog::agent(QStringLiteral("Settings")))
{ }

JsonObjectFile::State JsonObjectFile::load(QJsonObject *object, QString *problem) const
{
    // Opened without blocking and examined through the open descriptor: a FIFO in its place
    // would hold a plain open() until a writer comes, and a check before the open could be
    // answered by another file than the one opened.
    const int fd
        = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return State::Missing;
        *problem = SystemError::describe(errno);
        return State::Unreadable;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *problem = file.errorString();
        return State::Unreadable;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        *problem = SystemError::describe(errno);
        return State::Unreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        *problem = QStringLiteral("not a regular file");
        return State::Unreadable;
    }
    QByteArray bytes;
    if (status.st_size <= kMaxFileSize) {
        bytes = file.read(status.st_size + 1);
        // It grew since fstat(): it may, up to the limit.
        if (bytes.size() > status.st_size)
            bytes += file.read(kMaxFileSize + 1 - bytes.size());
    }
    if (status.st_size > kMaxFileSize || bytes.size() > kMaxFileSize) {
        *problem = QStringLiteral("larger than %1 bytes").arg(kMaxFileSize);
        return State::Unreadable;
    }
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return State::Unreadable;
    }
    QJsonParseError parseError;
    const QJsonDocument document = parseJsonText(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = parseError.errorString();
        return State::Corrupt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return State::Corrupt;
    }
    *object = document.object();
    return State::Valid;
}

QJsonObject JsonObjectFile::read() const
{
    QJsonObject object;
    QString problem;
    const State state = load(&object, &problem);
    if (state != State::Corrupt && state != State::Unreadable) {
        m_reported->forget(m_path);
        return object;
    }
    // Settings are read often (at every change in their folders): a file that stays broken
    // would fill the log.
    if (m_reported->isNew(m_path, problem))
        m_log.error(QStringLiteral("Ignoring settings file %1: %2").arg(m_path, problem));
    return object;
}

bool JsonObjectFile::isCorrupt() const
{
    QJsonObject object;
    QString problem;
    return load(&object, &problem) == State::Corrupt;
}

bool JsonObjectFile::write(const QJsonObject &object) const
{
    QJsonObject current;
    QString problem;
    const State state = load(&current, &problem);
    // A file we cannot read (another user's, a FIFO, a huge one) read as empty: writing would
    // lose what it holds.
    if (state == State::Unreadable) {
        m_log.error(QStringLiteral("Not replacing %1: %2").arg(m_path, problem));
        return false;
    }
    if (state == State::Corrupt) {
        const QString aside = m_path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        if (!QFile::rename(m_path, aside)) {
            m_log.error(QStringLiteral("Cannot move corrupt settings file %1 aside").arg(m_path));
            return false;
        }
        m_log.error(QStringLiteral("Moved corrupt settings file to %1").arg(aside));
    }
    // It holds the agent's identifiers and the fingerprint URL with its access token.
    if (!writePrivateFile(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), &problem)) {
        m_log.error(QStringLiteral("Cannot write %1: %2").arg(m_path, problem));
        return false;
    }
    return true;
}

} // namespace ondrel
