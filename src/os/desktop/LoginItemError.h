// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace ondrel {

/// Registering the login item failed; the description says what and why.
class LoginItemError : public std::exception
{
public:
    explicit LoginItemError(QString description);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace ondrel
