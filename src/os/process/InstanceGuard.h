// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "os/log/SystemLog.h"

class QLocalServer;
class QLocalSocket;

namespace ondrel {

/**
 * One running agent per user session: a lock file "<name>.lock" and a local socket
 * "<name>.socket" side by side in a private folder (the session's runtime folder, else the
 * data folder).
 *
 * claim() either takes the lock and listens, or finds the agent that holds it and asks it to
 * show its window. The lock is the kernel's (flock()) on a file of mode 0600 whatever the
 * umask, so it ends with its holder's process however that ends (a crash, the agent's own
 * immediate exit): the next claim takes it over, with the socket file left behind. Neither
 * file is used through a symbolic link: a link in the lock's place is replaced, and one in
 * the socket's place is not asked. The socket carries one fixed request from another local
 * process, answered with one byte: a peer that sends anything else, or nothing within
 * `peerTimeout`, is dropped unanswered, and no more than the request is ever read.
 */
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First, ///< this process holds the lock (and listens, unless the socket failed: logged)
        Asked, ///< another process holds it and answered the request to show its window
        Unreachable, ///< another process holds it and did not answer (gone quiet, or stopped)
        Unguarded, ///< no lock can be made in the folder: run without one (see errorString())
    };

    /// How long a local peer may take to send its request, or to answer it: one that is alive
    /// does so at once.
    static constexpr std::chrono::milliseconds defaultPeerTimeout { 2'000 };

    explicit InstanceGuard(QString folder = standardFolder(), QString name = standardName(),
        std::chrono::milliseconds peerTimeout = defaultPeerTimeout, QObject *parent = nullptr);
    ~InstanceGuard() override;

    /// Decides once; blocks for at most about one `peerTimeout` when another process holds the lock.
    Claim claim();

    QString lockPath() const;
    QString socketPath() const;
    /// Why the claim ended Unguarded.
    QString errorString() const { return m_error; }

    /// "$XDG_RUNTIME_DIR" when it names a folder, else "$XDG_DATA_HOME/ondrel-agent".
    static QString standardFolder();
    /// The bundle identifier of this build.
    static QString standardName();

Q_SIGNALS:
    /// Another start asked for the window; once per request.
    void showRequested();

private:
    enum class Lock { Taken, Held, Failed };
    Lock takeLock();
    void listen();
    void accept();
    void read(QLocalSocket *peer);
    bool askToShow() const;

    QString m_folder;
    QString m_name;
    std::chrono::milliseconds m_peerTimeout;
    int m_lockFile = -1;
    std::unique_ptr<QLocalServer> m_server;
    QString m_error;
    SystemLog m_log;
};

} // namespace ondrel
