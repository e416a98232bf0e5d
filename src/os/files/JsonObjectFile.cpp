// SPDX-License-Identifier: MIT
#include "os/files/JsonObjectFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include "os/files/BoundedFileRead.h"
#include "os/files/PrivateFile.h"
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
    BoundedFileRead file = readBoundedFile(m_path, kMaxFileSize);
    if (file.state == BoundedFileRead::State::Missing)
        return State::Missing;
    if (file.state == BoundedFileRead::State::Unreadable) {
        *problem = std::move(file.problem);
        return State::Unreadable;
    }
    QJsonParseError parseError;
    const QJsonDocument document = parseJsonText(file.bytes, &parseError);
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
