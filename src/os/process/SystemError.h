// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// A failed system call: the errno value and what was being done. The description is the
/// operation, the system's text for the code and its symbolic name.
class SystemError : public Error
{
public:
    SystemError(int code, QString operation);

    int code() const { return m_code; }
    QString operation() const { return m_operation; }

    /// "Permission denied (EACCES)"; "Unknown error N" for a code the system does not name.
    static QString describe(int code);

private:
    int m_code;
    QString m_operation;
};

} // namespace ondrel
