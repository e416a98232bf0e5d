// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/// Routes SystemLog lines to the journal when one is present, else to standard error.
class SystemLogHandler
{
public:
    /// Installs the process's message handler. Call once, early in main().
    static void install();

    /// True when the systemd journal's socket is present.
    static bool journalAvailable();
};

} // namespace ondrel
