// SPDX-License-Identifier: MIT
#include "ViewFixtures.h"

#include "FakeViewState.h"
#include "support/FingerprintBuilders.h"

using namespace Qt::StringLiterals;

namespace ondrel::test::fixtures {

NetworkAddress address(AddressType type, const QString &interfaceName, const QString &text)
{
    return { type, interfaceName, text };
}

NetworkInterface networkInterface(
    const QString &name, const QString &hardwareAddress, NetworkInterfaceType type)
{
    return { name, hardwareAddress, type };
}

// Two fingerprints: a head office with two rules and a remote site whose first rule nests an
// or-group and whose second rule has no conditions at all.
FingerprintFile officeFile()
{
    using Type = FingerprintConditionType;
    // The two points fill complementary optional fields: hq sets only its second field, while
    // remote leaves the second empty and sets the last two.
    const LocationPoint hq { QStringLiteral("loc-hq"), QStringLiteral("lvl-2"), std::nullopt, std::nullopt };
    const LocationPoint remote { QStringLiteral("loc-rs"), std::nullopt, QStringLiteral("z-lab"),
        QStringLiteral("p-7") };

    // The group carries no parameters of its own; its one nested rule holds the condition, and it
    // sits beside the external address condition in "Public range".
    FingerprintCondition orGroup = condition(Type::orGroup, {});
    orGroup.rules = { rule(QStringLiteral("Lab bench"),
        { condition(
            Type::connection, { { QStringLiteral("hostport"), QStringLiteral("10.20.0.5:22") } }) }) };

    return fileOf(
        { fingerprint(QStringLiteral("hq-floor-2"), QStringLiteral("Head office, floor 2"), hq,
              { rule(QStringLiteral("Office network"),
                    { condition(Type::internalIp,
                          { { QStringLiteral("cidrRange"), QStringLiteral("10.20.0.0/16") } }),
                        condition(
                            Type::ping, { { QStringLiteral("address"), QStringLiteral("10.20.0.1") } }) }),
                  rule(QStringLiteral("Intranet"),
                      { condition(Type::webContent,
                            { { QStringLiteral("url"), QStringLiteral("https://intranet.example/health") },
                                { QStringLiteral("match"), QStringLiteral("ok") } }),
                          condition(Type::connection,
                              { { QStringLiteral("hostport"), QStringLiteral("10.20.0.9:443") } },
                              true) }) }),
            fingerprint(QStringLiteral("remote"), QStringLiteral("Remote site"), remote,
                { rule(QStringLiteral("Public range"),
                      { condition(Type::externalIp,
                            { { QStringLiteral("cidrRange"), QStringLiteral("203.0.113.0/24") } }),
                          orGroup }),
                    rule(QStringLiteral("Placeholder"), {}) }) },
        12);
}

NetworkContext officeContext()
{
    NetworkContext context;
    context.externalIPv4 = QStringLiteral("203.0.113.24");
    context.internalAddresses = {
        address(AddressType::IPv4, QStringLiteral("enp3s0"), QStringLiteral("10.20.4.17")),
        address(AddressType::IPv6, QStringLiteral("enp3s0"), QStringLiteral("2001:db8:20::4:17")),
        address(AddressType::IPv4, QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.34")),
    };
    context.networkInterfaces = {
        networkInterface(
            QStringLiteral("enp3s0"), QStringLiteral("3c:7c:3f:1a:22:9e"), NetworkInterfaceType::wired),
        networkInterface(
            QStringLiteral("wlp2s0"), QStringLiteral("a4:c3:f0:85:11:d2"), NetworkInterfaceType::wireless),
        networkInterface(
            QStringLiteral("tun0"), QStringLiteral("00:00:00:00:00:00"), NetworkInterfaceType::other),
    };
    return context;
}

// Each fingerprint has unique ids and names from its index; a count of zero gives a file with no
// fingerprints.
FingerprintFile largeFile(int count)
{
    using Type = FingerprintConditionType;
    QList<Fingerprint> fingerprints;
    // Reserving once avoids repeated growth when `count` is in the thousands.
    fingerprints.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        fingerprints.append(fingerprint(u"fp-"_s + n, u"Place "_s + n,
            { u"loc-"_s + n, u"lvl"_s, std::nullopt, std::nullopt },
            { rule(u"Network "_s + n,
                  { condition(Type::internalIp, { { u"cidrRange"_s, u"10.%1.0.0/16"_s.arg(i % 256) } }),
                      condition(Type::ping, { { u"address"_s, u"10.0.0.1"_s } }, true) }),
                rule(u"Web "_s + n,
                    { condition(Type::webContent, { { u"url"_s, u"https://site.example/"_s + n } }),
                        condition(Type::externalIp, { { u"cidrRange"_s, u"203.0.113.0/24"_s } }) }) }));
    }
    return fileOf(std::move(fingerprints), count);
}

// Fills every tab: identity, the office file and its matched place, the network, times and
// peripherals.
void fillShowcase(FakeViewState &state, const QDateTime &now)
{
    state.m_userName = QStringLiteral("jdoe");
    state.m_modelName = QStringLiteral("Orbit Book 14");
    state.m_serialNumber = QStringLiteral("PF3XK21Q");
    state.m_computerName = QStringLiteral("Jane's laptop");
    const FingerprintFile office = officeFile();
    state.setFingerprintFile(office);
    // The first fingerprint of the office file, "hq-floor-2", becomes the current place.
    state.setFingerprint(office.fingerprints.first());
    state.setContext(officeContext());
    // 95 s before now for the check-in and 12 s for the presence check; no presence send has
    // happened yet.
    state.setLastCheckin(now.addSecs(-95));
    state.setLastPresenceCheck(now.addSecs(-12));
    state.setLastPresenceSend(std::nullopt);
    // Two displays of the same model with different serials, one of them numeric.
    state.setPeripherals(
        { { QStringLiteral("CN4208KX1L"), QStringLiteral("Vista 27Q"), QStringLiteral("display") },
            { QStringLiteral("16843009"), QStringLiteral("Vista 27Q"), QStringLiteral("display") } });
}

} // namespace ondrel::test::fixtures
