// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

#include "presence/probes/SimplePingError.h"
#include "wire/Error.h"

namespace ondrel {

/// How one ping ended without a reply. The description is the case name; for `failed`,
/// followed by the underlying description in parentheses.
class PingError : public Error
{
public:
    enum class Case { failed, alreadyPinging, timedOut, unexpectedPacket, endWithoutStart };

    explicit PingError(Case errorCase);
    /// The `failed` case with the echo client's error.
    explicit PingError(SimplePingError underlying);

    Case errorCase() const { return m_case; }
    /// Set for `failed` only.
    const std::optional<SimplePingError> &underlying() const { return m_underlying; }

private:
    Case m_case;
    std::optional<SimplePingError> m_underlying;
};

} // namespace ondrel
