// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "config/Settings.h"

namespace ondrel {

/// Who uses this computer, worked out afresh at every read; nothing is kept.
class UserState
{
public:
    explicit UserState(Settings settings);

    /// The setting "username" when set, else the login name of the effective user, else "unknown".
    QString userName() const;

private:
    Settings m_settings;
};

} // namespace ondrel
