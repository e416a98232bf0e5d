// SPDX-License-Identifier: MIT
#include "os/net/AddressEnumerator.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace ondrel {

QList<SystemAddress> AddressEnumerator::addresses() const
{
    ifaddrs *list = nullptr;
    // getifaddrs lists one entry per address, so an interface with several addresses appears
    // several times.
    if (::getifaddrs(&list) != 0)
        return {};
    // Frees the list on every return path below.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);

    QList<SystemAddress> result;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        SystemAddress::Family family;
        socklen_t length;
        // The family also sets how many bytes of the address getnameinfo reads.
        switch (entry->ifa_addr->sa_family) {
        case AF_INET:
            family = SystemAddress::Family::IPv4;
            length = sizeof(sockaddr_in);
            break;
        case AF_INET6:
            family = SystemAddress::Family::IPv6;
            length = sizeof(sockaddr_in6);
            break;
        default:
            continue; // AF_PACKET and the rest carry no IP address
        }
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST formats the address without any name look-up.
        if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        // Interface names are decoded as local 8-bit text; numeric host strings are ASCII, so
        // Latin-1 decodes them exactly.
        result.append({ family, QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(host) });
    }
    return result;
}

} // namespace ondrel
