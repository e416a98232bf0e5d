// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace ondrel::test {

/**
 * Points the XDG folders (config, data, cache, state and the system config folders) at
 * a fresh temporary tree for its lifetime and restores the previous values afterwards.
 */
class TempEnvironment
{
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment &) = delete;
    TempEnvironment &operator=(const TempEnvironment &) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString systemConfigDir() const;

    QString defaultsPath() const;
    QString managedPath() const;

    void writeDefaults(const QJsonObject &object) const;
    void writeDefaultsRaw(const QByteArray &bytes) const;
    void writeManaged(const QJsonObject &object) const;
    void writeManagedRaw(const QByteArray &bytes) const;
    QJsonObject readDefaults() const;

private:
    void setVariable(const char *name, const QString &value);

    QTemporaryDir m_dir;
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace ondrel::test
