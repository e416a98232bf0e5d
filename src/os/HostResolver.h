// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

namespace ondrel {

/// A host name that could not be resolved: the resolver's error number and its text.
class HostResolutionError : public std::exception
{
public:
    HostResolutionError(int code, QString text);

    /// The resolver's error number (an EAI_* value), 0 when the failure had no such number.
    int code() const { return m_code; }
    QString text() const { return m_text; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_text;
    QByteArray m_what;
};

/// Turns a host name or numeric address into addresses, in the resolver's order.
class HostResolver
{
public:
    virtual ~HostResolver() = default;

    /// Throws HostResolutionError when the resolver fails; an empty list when the name has
    /// no IPv4 or IPv6 address.
    virtual QCoro::Task<QList<QHostAddress>> resolve(QString host) = 0;
};

/**
 * The system resolver (getaddrinfo) on a worker thread, awaited on the caller's loop.
 * Every call asks anew: nothing is cached, so an answer never outlives a network change.
 */
class SystemHostResolver : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString host) override;
};

} // namespace ondrel
