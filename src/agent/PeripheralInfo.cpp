// SPDX-License-Identifier: MIT
#include "agent/PeripheralInfo.h"

#include <QHashFunctions>

namespace ondrel {

bool PeripheralInfo::operator==(const PeripheralInfo &other) const
{
    // Product name and icon are ignored: two entries with the same serial but different names
    // compare equal.
    return serialNumber == other.serialNumber;
}

size_t qHash(const PeripheralInfo &info, size_t seed)
{
    // Hashes exactly the field that operator== compares, so equal peripherals hash alike, as QSet
    // and QHash require.
    return qHash(info.serialNumber, seed);
}

QStringList serialNumbersOf(const QList<PeripheralInfo> &peripherals)
{
    QStringList serials;
    serials.reserve(peripherals.size());
    for (const PeripheralInfo &info : peripherals)
        serials.append(info.serialNumber);
    return serials;
}

} // namespace ondrel
