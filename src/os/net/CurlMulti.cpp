// SPDX-License-Identifier: MIT
#include "os/net/CurlMulti.h"

#include <QPointer>
#include <QSocketNotifier>

namespace ondrel {

// libcurl reports each socket it wants watched through onSocket and its next deadline through
// onTimer, both with this object as user data; the timer's timeout then calls act() with
// CURL_SOCKET_TIMEOUT so libcurl can check its deadlines.
CurlMulti::CurlMulti()
{
    // Counted by libcurl itself: every init has its cleanup in the destructor.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi.reset(curl_multi_init());
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this);
    // Single-shot because every new deadline comes through onTimer, which restarts or stops the
    // timer.
    m_timer.setSingleShot(true);
    // libcurl's own deadlines (connect, happy eyeballs) must not fire early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    // The keys are copied first because remove() erases entries from m_clients. Clients of running
    // handles are dropped without a curlDone call.
    const QList<CURL *> easies = m_clients.keys();
    for (CURL *easy : easies)
        remove(easy);
    // Every handle is removed before the multi handle is cleaned up, and the global cleanup comes
    // last.
    m_multi.reset();
    curl_global_cleanup();
}

bool CurlMulti::add(CURL *easy, CurlMultiClient *client)
{
    // The client is recorded only once libcurl accepts the handle, so a refused handle leaves
    // nothing behind.
    if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK)
        return false;
    m_clients.insert(easy, client);
    return true;
}

void CurlMulti::remove(CURL *easy)
{
    // Only a handle still in m_clients reaches libcurl, so removing twice, or removing a handle
    // that already ended, does nothing. Once removed, takeEnded finds no client for it.
    if (m_clients.remove(easy))
        curl_multi_remove_handle(m_multi.get(), easy);
}

int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *multi = static_cast<CurlMulti *>(self);
    // CURL_POLL_REMOVE drops both notifiers of the socket; every other value turns each direction
    // on or off.
    if (what == CURL_POLL_REMOVE)
        multi->unwatch(socket);
    else
        multi->watch(socket, what);
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    // Never act from inside libcurl: even a time-out of 0 goes through the event loop.
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(timeoutMs));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    // CURL_POLL_NONE sets neither flag, so both notifiers are disabled but kept for reuse.
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead)
        notifier(socket, false)->setEnabled(true);
    else if (QSocketNotifier *read = m_watches.value(socket).read)
        read->setEnabled(false);
    if (wantWrite)
        notifier(socket, true)->setEnabled(true);
    else if (QSocketNotifier *write = m_watches.value(socket).write)
        write->setEnabled(false);
}

QSocketNotifier *CurlMulti::notifier(curl_socket_t socket, bool write)
{
    // Notifiers are made lazily, at most one per socket and direction. Each is a child of this
    // object and reports its direction's CURL_CSELECT flag to act().
    Watch &watch = m_watches[socket];
    QSocketNotifier *&slot = write ? watch.write : watch.read;
    if (!slot) {
        slot = new QSocketNotifier(socket, write ? QSocketNotifier::Write : QSocketNotifier::Read, this);
        const int events = write ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
        connect(slot, &QSocketNotifier::activated, this, [this, socket, events] { act(socket, events); });
    }
    return slot;
}

void CurlMulti::unwatch(curl_socket_t socket)
{
    // take() removes the entry, so if the same socket number comes back later it gets new
    // notifiers.
    const Watch watch = m_watches.take(socket);
    // Possibly inside the notifier's own signal: disabled now, deleted from the event loop.
    for (QSocketNotifier *notifier : { watch.read, watch.write }) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, events, &running);
    // Ended transfers are collected after every action, whether a socket or the timer triggered
    // it.
    takeEnded();
}

void CurlMulti::takeEnded()
{
    // The guard exists because a client's curlDone may destroy this CurlMulti; the loop stops as
    // soon as that happens.
    const QPointer<CurlMulti> self(this);
    int left = 0;
    while (self) {
        const CURLMsg *message = curl_multi_info_read(m_multi.get(), &left);
        if (!message)
            return;
        // Messages other than CURLMSG_DONE carry no result and are skipped.
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        // The handle is removed before the client hears of it, so the client may add a new handle
        // from inside curlDone.
        CurlMultiClient *client = m_clients.value(easy);
        remove(easy);
        if (client)
            client->curlDone(code);
    }
}

} // namespace ondrel
