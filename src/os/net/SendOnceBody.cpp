// SPDX-License-Identifier: MIT
#include "os/net/SendOnceBody.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

// Serves a fixed byte array as a read-only sequential device: readData copies forward from a
// cursor that never moves back, and reset() refuses, so the bytes pass through once.
SendOnceBody::SendOnceBody(QByteArray bytes, QObject *parent)
    : QIODevice(parent)
    , m_bytes(std::move(bytes))
{
    open(QIODevice::ReadOnly);
}

qint64 SendOnceBody::bytesAvailable() const
{
    // Bytes that QIODevice already pulled into its own buffer count too, on top of those readData
    // has not yet handed over.
    return m_bytes.size() - m_position + QIODevice::bytesAvailable();
}

bool SendOnceBody::atEnd() const
{
    return m_position >= m_bytes.size() && QIODevice::bytesAvailable() == 0;
}

qint64 SendOnceBody::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, m_bytes.size() - m_position);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_bytes.constData() + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

qint64 SendOnceBody::writeData(const char *, qint64)
{
    return -1;
}

} // namespace ondrel
