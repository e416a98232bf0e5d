// SPDX-License-Identifier: MIT
#include "os/JsonObjectFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include "BuildInfo.h"
#include "os/JsonText.h"
#include "os/PrivateFile.h"

namespace ondrel {

JsonObjectFile::JsonObjectFile(QString path)
    : m_path(std::move(path))
    , m_log(QString::fromLatin1(BuildInfo::bundleIdentifier), QStringLiteral("Settings"))
{ }

JsonObjectFile::State JsonObjectFile::load(QJsonObject *object, QString *problem) const
{
    QFile file(m_path);
    if (!file.exists())
        return State::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return State::Unreadable;
    }
    QJsonParseError parseError;
    const QJsonDocument document = parseJsonText(file.readAll(), &parseError);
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
    if (state == State::Corrupt || state == State::Unreadable)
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
    // A file we cannot read (another user's, say) read as empty: writing would lose its keys.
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
