// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "os/log/SystemLog.h"

namespace ondrel {

/// Holds the views' system-log handle (category "View"); nothing is logged through it.
class LogWrapper : public QObject
{
    Q_OBJECT

public:
    explicit LogWrapper(SystemLog logger, QObject *parent = nullptr);

    /// The handle the application creates: the bundle identifier and category "View".
    static SystemLog viewLog();

    const SystemLog &logger() const { return m_logger; }

private:
    SystemLog m_logger;
};

} // namespace ondrel
