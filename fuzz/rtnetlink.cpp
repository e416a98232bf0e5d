// SPDX-License-Identifier: MIT
// Datagrams read from an rtnetlink socket, against a reading written from the netlink format
// (netlink(7), rtnetlink(7): messages of a 16-byte header whose length covers the header,
// each starting on a 4-byte boundary, their attributes likewise) and the rule of what is a
// network change: what a message changes in the links and addresses seen so far.
//
// Input: datagrams, each a 2-byte big-endian length and that many bytes; the last takes what
// is left when fewer remain.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "os/net/NetworkChangeFilter.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

constexpr int headerSize = 16;
constexpr int linkBodySize = 16; // family, pad, type, index, flags, change
constexpr int addressBodySize = 8; // family, prefix length, flags, scope, index
constexpr std::uint16_t done = 3, error = 2;
constexpr std::uint16_t newLink = 16, delLink = 17, newAddress = 20, delAddress = 21;
constexpr std::uint16_t multipart = 2;
constexpr std::uint32_t up = 1, running = 0x40, lowerUp = 0x10000;
constexpr std::uint16_t linkAddress = 1, linkName = 3; // IFLA_ADDRESS, IFLA_IFNAME
constexpr std::uint16_t addressAddress = 1, addressLocal = 2; // IFA_ADDRESS, IFA_LOCAL

// Views into the input: a datagram may start anywhere, aligned or not.
QList<QByteArrayView> datagramsOf(const QByteArray &input)
{
    QList<QByteArrayView> datagrams;
    qsizetype at = 0;
    while (at < input.size()) {
        if (input.size() - at < 2) {
            datagrams.append(QByteArrayView(input).sliced(at));
            break;
        }
        const qsizetype length = quint8(input[at]) << 8 | quint8(input[at + 1]);
        at += 2;
        const qsizetype taken = std::min(length, input.size() - at);
        datagrams.append(QByteArrayView(input).sliced(at, taken));
        at += taken;
    }
    return datagrams;
}

std::uint32_t native32(const QByteArray &bytes, qsizetype at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

std::uint16_t native16(const QByteArray &bytes, qsizetype at)
{
    std::uint16_t value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

/// Type to value of the attributes from `at` on, the later of two of a type kept; none when
/// they do not make whole attributes (a 4-byte header whose length covers it, 4-byte aligned).
std::optional<std::map<std::uint16_t, QByteArray>> attributesOf(const QByteArray &body, qsizetype at)
{
    std::map<std::uint16_t, QByteArray> attributes;
    while (at < body.size()) {
        if (body.size() - at < 4)
            return std::nullopt;
        const std::uint16_t length = native16(body, at);
        if (length < 4 || length > body.size() - at)
            return std::nullopt;
        attributes[native16(body, at + 2)] = body.sliced(at + 4, length - 4);
        at += (qsizetype(length) + 3) / 4 * 4;
    }
    return attributes;
}

class ReferenceFilter
{
public:
    bool take(const QByteArray &datagram)
    {
        bool change = false;
        qsizetype at = 0;
        while (at < datagram.size()) {
            if (datagram.size() - at < headerSize)
                return true;
            const std::uint32_t length = native32(datagram, at);
            if (length < headerSize || length > std::uint32_t(datagram.size() - at))
                return true;
            const QByteArray body = datagram.sliced(at + headerSize, length - headerSize);
            const std::uint16_t type = native16(datagram, at + 4);
            if (type == done || type == error)
                m_answered = native32(datagram, at + 8);
            if (message(type, native16(datagram, at + 6), body))
                change = true;
            at += (qsizetype(length) + 3) / 4 * 4;
        }
        return change;
    }

    std::uint32_t answered() const { return m_answered; }

private:
    // Up, running and carrier flags; name; hardware address.
    using LinkState = std::tuple<std::uint32_t, QByteArray, QByteArray>;
    // Index, family, prefix length, local address, address; a missing attribute reads as empty.
    using AddressKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, QByteArray, QByteArray>;

    bool message(std::uint16_t type, std::uint16_t flags, const QByteArray &body)
    {
        const bool listed = (flags & multipart) != 0;
        if (type == newAddress || type == delAddress)
            return address(type, listed, body);
        if (type == newLink || type == delLink)
            return link(type, listed, body);
        return false;
    }

    bool link(std::uint16_t type, bool listed, const QByteArray &body)
    {
        if (body.size() < linkBodySize)
            return true;
        const auto index = std::int32_t(native32(body, 4));
        if (type == delLink) {
            m_links.erase(index);
            std::erase_if(m_addresses, [index](const AddressKey &key) { return std::get<0>(key) == index; });
            return true;
        }
        const auto attributes = attributesOf(body, linkBodySize);
        const auto known = m_links.find(index);
        if (!attributes) {
            if (known != m_links.end())
                m_links.erase(known);
            return true;
        }
        const std::uint32_t watched = up | running | lowerUp;
        LinkState state { native32(body, 8) & watched, {}, {} };
        if (known != m_links.end())
            std::tie(std::ignore, std::get<1>(state), std::get<2>(state)) = known->second;
        if (attributes->count(linkName))
            std::get<1>(state) = attributes->at(linkName);
        if (attributes->count(linkAddress))
            std::get<2>(state) = attributes->at(linkAddress);
        const bool changedBits = (native32(body, 12) & watched) != 0;
        const bool change = changedBits || (known == m_links.end() ? !listed : known->second != state);
        m_links[index] = state;
        return change;
    }

    bool address(std::uint16_t type, bool listed, const QByteArray &body)
    {
        if (body.size() < addressBodySize)
            return true;
        const auto attributes = attributesOf(body, addressBodySize);
        if (!attributes || (!attributes->count(addressAddress) && !attributes->count(addressLocal)))
            return true;
        const auto valueOf = [&](std::uint16_t attribute) {
            return attributes->count(attribute) ? attributes->at(attribute) : QByteArray();
        };
        const AddressKey key { std::int32_t(native32(body, 4)), std::uint8_t(body[0]), std::uint8_t(body[1]),
            valueOf(addressLocal), valueOf(addressAddress) };
        if (type == delAddress) {
            m_addresses.erase(key);
            return true;
        }
        return m_addresses.insert(key).second && !listed;
    }

    std::map<std::int32_t, LinkState> m_links;
    std::set<AddressKey> m_addresses;
    std::uint32_t m_answered = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = bytesOf(data, size);
    NetworkChangeFilter filter;
    ReferenceFilter reference;
    for (const QByteArrayView datagram : datagramsOf(input)) {
        const bool change = filter.take(datagram);
        check(change == reference.take(datagram.toByteArray()),
            change ? "a datagram was taken for a change it is not" : "a change was missed",
            QString::fromLatin1(datagram.toByteArray().toHex()));
        check(filter.lastAnsweredRequest() == reference.answered(), "the end of an answer was misread",
            QString::fromLatin1(datagram.toByteArray().toHex()));
    }
    return 0;
}
