// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace ondrel {

/// The login name of the effective user; none when the user database has no entry.
std::optional<QString> effectiveLoginName();

} // namespace ondrel
