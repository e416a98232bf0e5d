// SPDX-License-Identifier: MIT
#include "os/process/SystemError.h"

#include <string.h>

namespace ondrel {

// With an empty operation the message is the description alone, as in "Permission denied
// (EACCES)"; with "open" it becomes "open: Permission denied (EACCES)".
SystemError::SystemError(int code, QString operation)
    : Error(operation.isEmpty() ? describe(code) : operation + QStringLiteral(": ") + describe(code))
    , m_code(code)
    , m_operation(std::move(operation))
{ }

QString SystemError::describe(int code)
{
    const char *text = strerrordesc_np(code);
    const char *name = strerrorname_np(code);
    // Both glibc calls give null for a code they do not know, so 9999 reads "Unknown error 9999".
    if (!text || !name)
        return QStringLiteral("Unknown error %1").arg(code);
    return QString::fromUtf8(text) + QStringLiteral(" (") + QString::fromLatin1(name) + QLatin1Char(')');
}

} // namespace ondrel
