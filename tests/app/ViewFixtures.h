// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "agent/PeripheralInfo.h"
#include "presence/model/FingerprintFile.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel::test {

class FakeViewState;

/// Records for view tests, built field by field.
namespace fixtures {

NetworkAddress address(AddressType type, const QString &interfaceName, const QString &text);
NetworkInterface networkInterface(
    const QString &name, const QString &hardwareAddress, NetworkInterfaceType type);

/// A head office and a remote site, with every condition type, one inverted.
FingerprintFile officeFile();
/// A wired and a wireless interface with IPv4 and IPv6 addresses and a public IPv4 address.
NetworkContext officeContext();
/// `count` fingerprints of two rules with two conditions each.
FingerprintFile largeFile(int count);

/// A state that shows every tab filled: the screenshots and the window tests use it.
void fillShowcase(FakeViewState &state, const QDateTime &now);

} // namespace fixtures

} // namespace ondrel::test
