// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

#include "presence/probes/SimplePingError.h"

namespace ondrel {

/// How one ping ended without a reply.
class PingError : public std::exception
{
public:
    enum class Case { failed, alreadyPinging, timedOut, unexpectedPacket, endWithoutStart };

    explicit PingError(Case errorCase);
    /// The `failed` case with the echo client's error.
    explicit PingError(SimplePingError underlying);

    Case errorCase() const { return m_case; }
    /// Set for `failed` only.
    const std::optional<SimplePingError> &underlying() const { return m_underlying; }
    /// The case name; for `failed`, followed by the underlying description in parentheses.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    std::optional<SimplePingError> m_underlying;
    QByteArray m_what;
};

} // namespace ondrel
