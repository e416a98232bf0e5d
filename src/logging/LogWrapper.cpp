// SPDX-License-Identifier: MIT
#include "logging/LogWrapper.h"

#include "BuildInfo.h"

namespace ondrel {

LogWrapper::LogWrapper(SystemLog logger, QObject *parent)
    : QObject(parent)
    , m_logger(std::move(logger))
{ }

SystemLog LogWrapper::viewLog()
{
    return SystemLog(QString::fromLatin1(BuildInfo::bundleIdentifier), QStringLiteral("View"));
}

} // namespace ondrel
