// SPDX-License-Identifier: MIT
#include "os/net/TcpConnectionWatch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel {

TcpConnectionWatch::TcpConnectionWatch(qintptr descriptor)
    : m_descriptor(descriptor < 0 ? -1 : ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0))
{ }

TcpConnectionWatch::~TcpConnectionWatch()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool TcpConnectionWatch::wasReset() const
{
    if (m_descriptor < 0)
        return false;
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    // A reset closes the connection outright; a peer that closed in order leaves our side
    // open (close-wait) until we close it too.
    return info.tcpi_state == TCP_CLOSE;
}

} // namespace ondrel
