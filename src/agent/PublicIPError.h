// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

namespace ondrel {

/// The public-address lookup got no HTTP answer.
class PublicIPError : public std::runtime_error
{
public:
    enum class Case {
        transport, // no connection, TLS failure, connection cut
        timedOut, // nothing arrived within the time-out
    };

    PublicIPError(Case errorCase, const QString &detail);

    Case errorCase() const { return m_case; }
    QString description() const { return m_description; }

private:
    Case m_case;
    QString m_description;
};

} // namespace ondrel
