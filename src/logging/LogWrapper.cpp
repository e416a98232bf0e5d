// SPDX-License-Identifier: MIT
#include "logging/LogWrapper.h"

namespace ondrel {

LogWrapper::LogWrapper(SystemLog logger, QObject *parent)
    : QObject(parent)
    , m_logger(std::move(logger))
{ }

SystemLog LogWrapper::viewLog()
{
    // Built anew at each call; the category keeps view lines apart from the Logger ones.
    return SystemLog::agent(QStringLiteral("View"));
}

} // namespace ondrel
