// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>

namespace ondrel {

/**
 * A network access manager for one kind of exchange that never leaves a request queued
 * behind an exchange that was ended early. Every request runs on an inner manager, whose one
 * network thread serves all its requests: an answer that never ends its header keeps that
 * thread busy for as long as it streams, even after the reply was aborted. So when a reply is
 * aborted (a time-out, the size cap, a cancel), the inner manager that made it is retired and
 * the next request goes to a fresh one.
 *
 * A retired manager is deleted once its replies are gone, on a thread of its own when one of
 * its replies was aborted: Qt waits up to 5 s for the network thread when a manager is
 * destroyed, and the event loop must never wait for that. The same holds when this object is
 * destroyed. Settings made on this object (the proxy) reach the inner managers made afterwards.
 */
class RenewingNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit RenewingNetworkAccess(QObject *parent = nullptr);
    ~RenewingNetworkAccess() override;

    /// How many inner managers were retired so far.
    int retiredCount() const { return m_retired; }

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QNetworkAccessManager *current();
    void onAborted(QNetworkAccessManager *inner);
    void release(QNetworkAccessManager *inner);
    static void dispose(QNetworkAccessManager *inner, bool aborted);

    QPointer<QNetworkAccessManager> m_current;
    QList<QNetworkAccessManager *> m_inners; // owned: the current one and those not yet gone
    QSet<QNetworkAccessManager *> m_aborted;
    int m_retired = 0;
};

} // namespace ondrel
