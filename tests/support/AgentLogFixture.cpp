// SPDX-License-Identifier: MIT
#include "support/AgentLogFixture.h"

namespace ondrel::test {

QStringList loggedLines(const LogCapture &capture)
{
    // Only lines whose category ends in "/Logger" are kept. Critical messages get "E " and every
    // other level gets "D ".
    QStringList lines;
    for (const auto &line : capture.lines()) {
        if (line.category.endsWith(QStringLiteral("/Logger")))
            lines.append(
                (line.type == QtCriticalMsg ? QStringLiteral("E ") : QStringLiteral("D ")) + line.message);
    }
    return lines;
}

AgentLogFixture::AgentLogFixture(bool debugEnabled)
    : m_logger(AgentLogger::standardSystemLog(), nullptr, Settings())
{
    // The debug switch goes into the temporary environment's defaults, so it applies only while
    // this fixture lives.
    m_env.writeDefaults({ { QStringLiteral("debugEnabled"), debugEnabled } });
}

} // namespace ondrel::test
