// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <memory>

class QSocketNotifier;

namespace ondrel {

/// Hears of the end of the easy handle it was added with.
class CurlMultiClient
{
public:
    /// The handle was removed already (its connection closed); the client may add another
    /// handle, destroy itself or the objects that own it, but must not touch the CurlMulti
    /// after destroying it.
    virtual void curlDone(CURLcode code) = 0;

protected:
    ~CurlMultiClient() = default;
};

/**
 * libcurl's multi interface on the Qt event loop: curl's sockets are watched by
 * QSocketNotifiers and its time-outs by one QTimer, so every transfer runs on this thread,
 * none with a thread of its own. A handle that ends is removed at once, before its client
 * hears of it; removing a handle closes its connection, since no connection is kept for reuse.
 *
 * Used only from the thread that made it, never from inside a libcurl callback.
 */
class CurlMulti : public QObject
{
    Q_OBJECT

public:
    CurlMulti();
    ~CurlMulti() override;
    CurlMulti(const CurlMulti &) = delete;
    CurlMulti &operator=(const CurlMulti &) = delete;

    /// Starts `easy`; `client` hears of its end unless it is removed first.
    bool add(CURL *easy, CurlMultiClient *client);
    /// Ends `easy` at once; no effect when it is not running.
    void remove(CURL *easy);
    /// Handles added and not yet ended.
    int running() const { return int(m_clients.size()); }

private:
    struct Watch
    {
        QSocketNotifier *read = nullptr; // children of this object
        QSocketNotifier *write = nullptr;
    };

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    QSocketNotifier *notifier(curl_socket_t socket, bool write);
    void act(curl_socket_t socket, int events);
    void takeEnded();

    struct MultiCleanup
    {
        void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
    };
    std::unique_ptr<CURLM, MultiCleanup> m_multi;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL *, CurlMultiClient *> m_clients;
};

} // namespace ondrel
