// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QObject>

#include <span>

#include "os/log/SystemLog.h"

class QSocketNotifier;

namespace ondrel {

/**
 * A non-blocking netlink socket bound to multicast groups and watched on the main loop.
 * `subject` and `kind` name it in the log lines, as in "<subject> unavailable: cannot open
 * <kind> socket: <reason>".
 *
 * When the socket cannot be opened it writes one error line and never emits; when a read
 * fails for good it writes one error line and closes.
 */
class NetlinkSocket final : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Message, ///< A message was read.
        Drained, ///< Nothing more to read for now.
        Lost, ///< The kernel dropped messages for this socket.
        Closed, ///< The socket is closed (it failed); nothing more will come.
    };

    struct Read
    {
        Status status;
        qsizetype size = 0;
        /// The sender's port; 0 is the kernel.
        quint32 senderPort = 0;
        bool truncated = false;
    };

    NetlinkSocket(int protocol, quint32 groups, SystemLog log, QString subject, QString kind,
        QObject *parent = nullptr);
    ~NetlinkSocket() override;

    bool isOpen() const { return m_fd >= 0; }

    /// The next message into `buffer`, never blocking.
    Read read(std::span<char> buffer);

    /// Sends a request to the kernel, never blocking; its answers come through read(). False
    /// (with a warning line) when it could not be sent.
    bool send(QByteArrayView request);

Q_SIGNALS:
    /// There is something to read (or a failure to learn about).
    void readable();

private:
    void close();

    SystemLog m_log;
    QString m_subject;
    QString m_kind;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ondrel
