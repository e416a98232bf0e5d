// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "os/log/SystemLog.h"

namespace ondrel::test {

/// A system log for a component under test; a LogCapture finds its lines by `category`.
inline SystemLog testLog(const QString &category)
{
    return SystemLog(QStringLiteral("app.test"), category);
}

} // namespace ondrel::test
