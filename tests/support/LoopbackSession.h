// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include "os/net/HttpSession.h"

namespace ondrel::test {

/// Options for an HTTP session that talks to the test's own loopback servers: never through a
/// proxy from the environment; trusts `certificatesPem` in place of the system's store when given.
inline HttpSessionOptions loopbackSessionOptions(QByteArray certificatesPem = {})
{
    return HttpSessionOptions { std::move(certificatesPem), QByteArray() };
}

} // namespace ondrel::test
