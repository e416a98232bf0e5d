// SPDX-License-Identifier: MIT
#include "os/net/HttpSession.h"

#include "os/net/CurlMulti.h"

namespace ondrel {

// m_options is declared, and so built, before the CurlMulti.
HttpSession::HttpSession(HttpSessionOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_multi(std::make_unique<CurlMulti>())
{ }

HttpSession::~HttpSession() = default;

int HttpSession::activeTransfers() const
{
    // Counts handles that are running, that is, hops in flight.
    return m_multi->running();
}

} // namespace ondrel
