// SPDX-License-Identifier: MIT
#include "os/files/UserDefaults.h"

#include <QJsonObject>
#include <QStandardPaths>
#include <QVariant>

#include <cmath>

namespace ondrel {

UserDefaults::UserDefaults(QString filePath)
    : m_file(std::move(filePath))
{ }

QString UserDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/ondrel-agent/defaults.json");
}

QJsonValue UserDefaults::value(const QString &key) const
{
    // The whole file is read anew at each call; a missing, corrupt or unreadable file gives an
    // empty object, and so an undefined value.
    return m_file.read().value(key);
}

QJsonObject UserDefaults::values() const
{
    return m_file.read();
}

std::optional<QString> UserDefaults::stringOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    return stringOf(value(key));
}

bool UserDefaults::booleanOf(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString()) {
        // Leading blanks are skipped and the first other character decides: "  yes" and "7" are
        // true, "0" and "no" false; an empty or all-blank string falls through to false.
        for (const QChar c : value.toString()) {
            if (c.isSpace())
                continue;
            return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
        }
    }
    return false;
}

bool UserDefaults::boolean(const QString &key) const
{
    return booleanOf(value(key));
}

qint64 UserDefaults::integer(const QString &key) const
{
    return integerOf(value(key));
}

qint64 UserDefaults::integerOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (!v.isDouble())
        return 0;
    const QVariant number = v.toVariant();
    // A number held as a 64-bit integer is returned exactly, with no trip through double.
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    // Truncated toward zero: 2.9 gives 2, -2.9 gives -2.
    const double truncated = std::trunc(number.toDouble());
    // Out of range (or NaN) reads as absent rather than as an undefined conversion.
    if (!(truncated >= -9.2e18 && truncated <= 9.2e18))
        return 0;
    return static_cast<qint64>(truncated);
}

bool UserDefaults::setValue(const QString &key, const QJsonValue &value) const
{
    // A corrupt file reads as empty here, so write() moves it aside and the new file holds only
    // this key.
    QJsonObject object = m_file.read();
    object.insert(key, value);
    return m_file.write(object);
}

bool UserDefaults::remove(const QString &key) const
{
    QJsonObject object = m_file.read();
    // Nothing to write when the key is absent, unless the file is corrupt; an unreadable file also
    // reads as empty without being corrupt, so it is left untouched and true is returned.
    if (!object.contains(key) && !m_file.isCorrupt())
        return true;
    object.remove(key);
    return m_file.write(object);
}

} // namespace ondrel
