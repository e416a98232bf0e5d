// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "os/log/SystemLog.h"

namespace ondrel {

/**
 * Starts a task that nobody awaits (from a slot or a timer). Whatever it throws is caught
 * here and written as an error line, so nothing unwinds into the event loop and no
 * failure vanishes silently.
 */
void startDetached(QCoro::Task<> task, const SystemLog &log, const QString &what);

} // namespace ondrel
