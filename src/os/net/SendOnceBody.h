// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace ondrel {

/**
 * A request body that the network stack can read once and never rewind. Qt re-sends a
 * request on a fresh connection when the old one closed before the answer; it cannot do that
 * with this body (given DoNotBufferUploadDataAttribute and a Content-Length) and ends the
 * reply with ContentReSendError instead, so the server sees the request at most once.
 */
class SendOnceBody : public QIODevice
{
public:
    explicit SendOnceBody(QByteArray bytes, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    const QByteArray m_bytes;
    qint64 m_position = 0;
};

} // namespace ondrel
