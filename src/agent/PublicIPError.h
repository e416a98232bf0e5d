// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// The public-address lookup got no HTTP answer.
class PublicIPError : public Error
{
public:
    enum class Case {
        transport, // no connection, TLS failure, connection cut
        timedOut, // nothing arrived within the time-out
    };

    PublicIPError(Case errorCase, const QString &detail);

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

} // namespace ondrel
