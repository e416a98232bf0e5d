// SPDX-License-Identifier: MIT
// Datagrams read from an rtnetlink socket, against a reading written from the netlink format
// (netlink(7), rtnetlink(7): messages of a 16-byte header whose length covers the header,
// each starting on a 4-byte boundary) and the rule of what is a network change.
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

#include "os/net/NetworkChangeFilter.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

constexpr int headerSize = 16;
constexpr int linkBodySize = 16; // family, pad, type, index, flags, change
constexpr std::uint16_t newLink = 16, delLink = 17, newAddress = 20, delAddress = 21;
constexpr std::uint16_t multipart = 2;
constexpr std::uint32_t up = 1, running = 0x40, lowerUp = 0x10000;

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
            if (message(native16(datagram, at + 4), native16(datagram, at + 6), body))
                change = true;
            at += (qsizetype(length) + 3) / 4 * 4;
        }
        return change;
    }

private:
    bool message(std::uint16_t type, std::uint16_t flags, const QByteArray &body)
    {
        if (type == newAddress || type == delAddress)
            return true;
        if (type != newLink && type != delLink)
            return false;
        if (body.size() < linkBodySize)
            return true;
        const auto index = std::int32_t(native32(body, 4));
        if (type == delLink) {
            m_states.erase(index);
            return true;
        }
        const std::uint32_t watched = up | running | lowerUp;
        const std::uint32_t state = native32(body, 8) & watched;
        const bool changedBits = (native32(body, 12) & watched) != 0;
        const auto known = m_states.find(index);
        const bool listed = (flags & multipart) != 0;
        const bool change = changedBits || (known == m_states.end() ? !listed : known->second != state);
        m_states[index] = state;
        return change;
    }

    std::map<std::int32_t, std::uint32_t> m_states;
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
    }
    return 0;
}
