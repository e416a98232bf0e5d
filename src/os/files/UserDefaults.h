// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include "os/files/JsonObjectFile.h"

namespace ondrel {

/**
 * The user's own settings: a typed JSON object file, read anew at every call and
 * written atomically, for the owner's eyes only (see JsonObjectFile). Numbers stay
 * numbers and booleans stay booleans.
 */
class UserDefaults
{
public:
    explicit UserDefaults(QString filePath = standardPath());

    /// $XDG_CONFIG_HOME/ondrel-agent/defaults.json
    static QString standardPath();

    QString path() const { return m_file.path(); }

    QJsonValue value(const QString &key) const;

    /// Every value in the file, read now.
    QJsonObject values() const;

    /// A string value; none for absence and for every other type (a number too).
    std::optional<QString> string(const QString &key) const;

    /**
     * A boolean value: a boolean as it is; a number is true when non-zero; a string is
     * true when its first non-blank character is Y, y, T, t or 1-9; everything else and
     * absence read as false.
     */
    bool boolean(const QString &key) const;

    /// An integer value: a number (truncated) or a boolean (0 or 1); anything else is 0.
    qint64 integer(const QString &key) const;

    /// False when the file could not be written; the file has logged why (see JsonObjectFile).
    [[nodiscard]] bool setValue(const QString &key, const QJsonValue &value) const;
    [[nodiscard]] bool remove(const QString &key) const;

    /// How string(), boolean() and integer() read one value.
    static std::optional<QString> stringOf(const QJsonValue &value);
    static bool booleanOf(const QJsonValue &value);
    static qint64 integerOf(const QJsonValue &value);

private:
    JsonObjectFile m_file;
};

} // namespace ondrel
