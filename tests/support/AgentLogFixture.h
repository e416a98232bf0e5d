// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include "logging/AgentLogger.h"
#include "support/LogCapture.h"
#include "support/TempEnvironment.h"

namespace ondrel::test {

/// The AgentLogger lines in `capture`, each prefixed "D " or "E " by level.
QStringList loggedLines(const LogCapture &capture);

/**
 * The logger a probe gets from the engine (no buffer behind it), over a TempEnvironment
 * whose defaults switch debug lines on or off, for its lifetime.
 */
class AgentLogFixture
{
public:
    explicit AgentLogFixture(bool debugEnabled = true);

    /// Never null; valid while the fixture lives.
    const AgentLogger *logger() const { return &m_logger; }

private:
    TempEnvironment m_env; // before the logger: its settings read these folders
    AgentLogger m_logger;
};

} // namespace ondrel::test
