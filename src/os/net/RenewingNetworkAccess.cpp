// SPDX-License-Identifier: MIT
#include "os/net/RenewingNetworkAccess.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>
#include <QThreadPool>

namespace ondrel {

RenewingNetworkAccess::RenewingNetworkAccess(QObject *parent)
    : QNetworkAccessManager(parent)
{ }

RenewingNetworkAccess::~RenewingNetworkAccess()
{
    for (QNetworkAccessManager *inner : std::as_const(m_inners))
        dispose(inner, m_aborted.contains(inner));
}

QNetworkAccessManager *RenewingNetworkAccess::current()
{
    if (!m_current) {
        // No parent: a retired manager moves to a thread of its own to be deleted.
        m_current = new QNetworkAccessManager;
        m_current->setProxy(proxy());
        m_current->setRedirectPolicy(redirectPolicy());
        m_inners.append(m_current);
    }
    return m_current;
}

QNetworkReply *RenewingNetworkAccess::createRequest(
    Operation operation, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkAccessManager *inner = current();
    QNetworkReply *reply = nullptr;
    switch (operation) {
    case HeadOperation:
        reply = inner->head(request);
        break;
    case GetOperation:
        reply = inner->get(request);
        break;
    case PutOperation:
        reply = inner->put(request, outgoingData);
        break;
    case PostOperation:
        reply = inner->post(request, outgoingData);
        break;
    case DeleteOperation:
        reply = inner->deleteResource(request);
        break;
    case CustomOperation:
        reply = inner->sendCustomRequest(
            request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(), outgoingData);
        break;
    case UnknownOperation:
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
    // Qt reports every abort of a running reply this way, its own transfer time-out included.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, inner](QNetworkReply::NetworkError code) {
        if (code == QNetworkReply::OperationCanceledError)
            onAborted(inner);
    });
    return reply;
}

void RenewingNetworkAccess::onAborted(QNetworkAccessManager *inner)
{
    m_aborted.insert(inner);
    if (inner != m_current)
        return; // already retired
    m_current = nullptr;
    ++m_retired;
    release(inner);
}

void RenewingNetworkAccess::release(QNetworkAccessManager *inner)
{
    // Its other exchanges run to their end; it goes once the last reply is gone.
    const QList<QNetworkReply *> replies = inner->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (!replies.isEmpty()) {
        connect(replies.constFirst(), &QObject::destroyed, this, [this, inner] {
            // Still listed among its children while destroyed() is emitted.
            QMetaObject::invokeMethod(
                this, [this, inner] { release(inner); }, Qt::QueuedConnection);
        });
        return;
    }
    m_inners.removeOne(inner);
    dispose(inner, m_aborted.contains(inner));
    m_aborted.remove(inner);
}

void RenewingNetworkAccess::dispose(QNetworkAccessManager *inner, bool aborted)
{
    const QList<QNetworkReply *> running = inner->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (!aborted && running.isEmpty()) {
        inner->deleteLater(); // its network thread is idle: the wait for it ends at once
        return;
    }
    // Replies left when this object goes end here, on the thread that made them.
    qDeleteAll(running);
    // An object without a thread may be taken over by any thread; there the wait for the
    // network thread blocks nobody. Qt's global pool, because the application waits for its
    // work when it ends: a deletion cut off at exit would leave Qt's thread state half freed.
    inner->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([inner] {
        inner->moveToThread(QThread::currentThread());
        delete inner;
    });
}

} // namespace ondrel
