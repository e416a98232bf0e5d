// SPDX-License-Identifier: MIT
#include "presence/model/NetworkSnapshot.h"

#include <QHash>

#include "presence/model/FingerprintConditionArgument.h"

namespace ondrel {

// Every value other than IPv6 gives "IPv4"; addressTypeFromRawValue reads these two texts back.
QString rawValue(AddressType type)
{
    return type == AddressType::IPv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
}

// The match is exact and case-sensitive: "ipv4" or " IPv4" give none.
std::optional<AddressType> addressTypeFromRawValue(QStringView text)
{
    if (text == u"IPv6")
        return AddressType::IPv6;
    if (text == u"IPv4")
        return AddressType::IPv4;
    return std::nullopt;
}

// The interface name is not part of the id, so the same address on two interfaces gives one id
// while operator== tells them apart.
QString NetworkAddress::id() const
{
    return rawValue(type) + address;
}

bool NetworkAddress::operator==(const NetworkAddress &other) const
{
    return type == other.type && unicodeEqual(name, other.name) && unicodeEqual(address, other.address);
}

// The type is hashed through its raw text, and the texts through unicodeKey, covering the same
// three fields that operator== compares.
size_t qHash(const NetworkAddress &address, size_t seed)
{
    return qHashMulti(seed, rawValue(address.type), unicodeKey(address.name), unicodeKey(address.address));
}

// The interface type is left out of the id, although operator== and qHash both use it.
QString NetworkInterface::id() const
{
    return name + hardwareAddress;
}

bool NetworkInterface::operator==(const NetworkInterface &other) const
{
    return unicodeEqual(name, other.name) && unicodeEqual(hardwareAddress, other.hardwareAddress)
        && type == other.type;
}

size_t qHash(const NetworkInterface &networkInterface, size_t seed)
{
    // The type enters the hash as its enumerator's integer value.
    return qHashMulti(seed, unicodeKey(networkInterface.name), unicodeKey(networkInterface.hardwareAddress),
        static_cast<int>(networkInterface.type));
}

} // namespace ondrel
