// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace ondrel {

/// A failed system call: the errno value and what was being done.
class SystemError : public std::exception
{
public:
    SystemError(int code, QString operation);

    int code() const { return m_code; }
    QString operation() const { return m_operation; }
    /// The operation, the system's text for the code and its symbolic name.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    /// "Permission denied (EACCES)"; "Unknown error N" for a code the system does not name.
    static QString describe(int code);

private:
    int m_code;
    QString m_operation;
    QByteArray m_what;
};

} // namespace ondrel
