// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "async/Wakeup.h"
#include "os/net/HostResolver.h"

namespace ondrel::test {

/// Answers every name with fixed addresses or a fixed failure: at once, or when held,
/// only after release(). Never asks the system.
class FakeHostResolver final : public HostResolver
{
public:
    static std::shared_ptr<FakeHostResolver> answering(QList<QHostAddress> addresses)
    {
        auto resolver = std::make_shared<FakeHostResolver>();
        resolver->m_addresses = std::move(addresses);
        return resolver;
    }
    static std::shared_ptr<FakeHostResolver> failing(int code, QString text)
    {
        auto resolver = std::make_shared<FakeHostResolver>();
        resolver->m_failure = HostResolutionError(code, std::move(text));
        return resolver;
    }

    /// Later calls wait until release().
    void hold() { m_gate = Wakeup(); }
    void release()
    {
        if (m_gate)
            m_gate->fire();
    }

    int calls = 0;
    QString lastHost;

    QCoro::Task<QList<QHostAddress>> resolve(QString host) override
    {
        ++calls;
        lastHost = host;
        if (m_gate)
            co_await *m_gate;
        if (m_failure)
            throw *m_failure;
        // A copy: QCoro's return_value moves from any non-const lvalue, members included.
        co_return QList<QHostAddress>(m_addresses);
    }

private:
    QList<QHostAddress> m_addresses;
    std::optional<HostResolutionError> m_failure;
    std::optional<Wakeup> m_gate;
};

} // namespace ondrel::test
