// SPDX-License-Identifier: MIT
#include <QTest>

#include <optional>

#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "VisibleTexts.h"
#include "app/views/AddressListView.h"
#include "app/views/InterfaceListView.h"
#include "app/views/TextLabel.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace Qt::StringLiterals;

using OptionalContext = std::optional<NetworkContext>;
// Registers the optional type for QTest columns. An empty optional stands for "no snapshot yet",
// which is not the same as an empty snapshot.
Q_DECLARE_METATYPE(OptionalContext)

namespace {

// A snapshot with no addresses and no interfaces, unlike std::nullopt, which means no snapshot at
// all.
NetworkContext offline()
{
    return {};
}

/// The same address on two interfaces shares one identity; both rows show.
NetworkContext sharedAddress()
{
    // The same IPv4 address on eth0 and eth1; the address view must show two rows.
    NetworkContext context;
    context.internalAddresses = { fixtures::address(AddressType::IPv4, u"eth0"_s, u"10.0.0.5"_s),
        fixtures::address(AddressType::IPv4, u"eth1"_s, u"10.0.0.5"_s) };
    // Two identical interface entries; the interface view must list both.
    context.networkInterfaces
        = { fixtures::networkInterface(u"eth0"_s, u"aa:bb"_s, NetworkInterfaceType::wired),
              fixtures::networkInterface(u"eth0"_s, u"aa:bb"_s, NetworkInterfaceType::wired) };
    return context;
}

} // namespace

class InterfaceListViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<OptionalContext>("context");
        QTest::addColumn<QStringList>("expected");

        // The empty state is shown both when there is no snapshot and when a snapshot has no
        // interfaces.
        const QStringList empty { u"@network.slash:secondary"_s, u"No network interfaces available"_s };
        QTest::newRow("no snapshot yet") << OptionalContext() << empty;
        NetworkContext addressesOnly = fixtures::officeContext();
        // Addresses alone are not enough to leave the empty state.
        addressesOnly.networkInterfaces.clear();
        QTest::newRow("a snapshot without interfaces") << OptionalContext(addressesOnly) << empty;
        // The icon follows the interface type: wired gets arrows, wireless gets wifi, anything
        // else gets a plain network icon. Rows keep the snapshot's order.
        QTest::newRow("wired, wireless and other, in snapshot order")
            << OptionalContext(fixtures::officeContext())
            << QStringList { u"Network Interfaces"_s, u"@arrow.left.arrow.right"_s, u"enp3s0"_s,
                   u"3c:7c:3f:1a:22:9e"_s, u"@wifi"_s, u"wlp2s0"_s, u"a4:c3:f0:85:11:d2"_s, u"@network"_s,
                   u"tun0"_s, u"00:00:00:00:00:00"_s };
        // Identical entries are not merged.
        QTest::newRow("one identity twice")
            << OptionalContext(sharedAddress())
            << QStringList { u"Network Interfaces"_s, u"@arrow.left.arrow.right"_s, u"eth0"_s, u"aa:bb"_s,
                   u"@arrow.left.arrow.right"_s, u"eth0"_s, u"aa:bb"_s };
    }

    void texts()
    {
        QFETCH(OptionalContext, context);
        QFETCH(QStringList, expected);
        ViewHarness harness;
        // Set before the view is built, so the first render shows it.
        harness.state.setContext(context);
        const auto view = harness.show(std::make_unique<InterfaceListView>(harness.environment()));
        QCOMPARE(visibleTexts(view.get()), expected);
        QCOMPARE(view->windowTitle(), u"Network Interfaces"_s);
    }

    void hardwareAddressesAreSelectableAndNewSnapshotsReplaceTheRows()
    {
        ViewHarness harness;
        harness.state.setContext(fixtures::officeContext());
        const auto view = harness.show(std::make_unique<InterfaceListView>(harness.environment()));
        // Finds the label by its full text, which may differ from the text shown on screen.
        const QList<TextLabel *> labels = view->findChildren<TextLabel *>();
        const auto address = std::find_if(labels.begin(), labels.end(),
            [](const TextLabel *label) { return label->fullText() == u"3c:7c:3f:1a:22:9e"_s; });
        QVERIFY(address != labels.end());
        // Hardware addresses can be selected with the mouse so they can be copied.
        QVERIFY((*address)->textInteractionFlags() & Qt::TextSelectableByMouse);

        // A new context replaces every row: the old interface is gone and the two eth0 rows take
        // its place.
        harness.state.setContext(sharedAddress());
        QVERIFY(!visibleTexts(view.get()).contains(u"enp3s0"_s));
        QCOMPARE(visibleTexts(view.get()).count(u"eth0"_s), 2);
    }
};

class AddressListViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<OptionalContext>("context");
        QTest::addColumn<QStringList>("expected");

        // Once a snapshot exists, the external section always shows, with "*Unknown*" for each
        // address that is missing.
        const QStringList unknownExternal { u"External Addresses"_s, u"@network"_s, u"IPv4 Address"_s,
            u"*Unknown*"_s, u"@network"_s, u"IPv6 Address"_s, u"*Unknown*"_s };
        // Without a snapshot, only the empty state is shown, and no external section.
        QTest::newRow("no snapshot yet: the empty state alone")
            << OptionalContext()
            << QStringList { u"@wifi.slash:secondary"_s, u"No network information available"_s };
        // An empty snapshot has no internal addresses, so that heading is left out and only the
        // external section shows.
        QTest::newRow("offline snapshot: external section only")
            << OptionalContext(offline()) << unknownExternal;
        // Internal rows keep the snapshot's order, each marked with its family's icon. The public
        // IPv6 address is unknown in this context.
        QTest::newRow("both families, public IPv4 known")
            << OptionalContext(fixtures::officeContext())
            << QStringList { u"Internal Addresses"_s, u"@4.square:accent"_s, u"enp3s0"_s, u"IPv4"_s,
                   u"10.20.4.17"_s, u"@6.square:accent"_s, u"enp3s0"_s, u"IPv6"_s, u"2001:db8:20::4:17"_s,
                   u"@4.square:accent"_s, u"wlp2s0"_s, u"IPv4"_s, u"192.168.1.34"_s, u"External Addresses"_s,
                   u"@network"_s, u"IPv4 Address"_s, u"203.0.113.24"_s, u"@network"_s, u"IPv6 Address"_s,
                   u"*Unknown*"_s };
        // The shared address gives one row per interface, followed by the unknown external
        // section.
        QTest::newRow("one address on two interfaces")
            << OptionalContext(sharedAddress())
            << QStringList { u"Internal Addresses"_s, u"@4.square:accent"_s, u"eth0"_s, u"IPv4"_s,
                   u"10.0.0.5"_s, u"@4.square:accent"_s, u"eth1"_s, u"IPv4"_s, u"10.0.0.5"_s }
                + unknownExternal;
    }

    void texts()
    {
        QFETCH(OptionalContext, context);
        QFETCH(QStringList, expected);
        ViewHarness harness;
        harness.state.setContext(context);
        const auto view = harness.show(std::make_unique<AddressListView>(harness.environment()));
        QCOMPARE(visibleTexts(view.get()), expected);
        QCOMPARE(view->windowTitle(), u"IP Addresses"_s);
    }

    void aNewSnapshotReplacesTheList()
    {
        ViewHarness harness;
        const auto view = harness.show(std::make_unique<AddressListView>(harness.environment()));
        // A view shown before any snapshot starts in the empty state.
        QVERIFY(visibleTexts(view.get()).contains(u"No network information available"_s));

        harness.state.setContext(fixtures::officeContext());
        QVERIFY(visibleTexts(view.get()).contains(u"203.0.113.24"_s));
        harness.state.setContext(offline());
        // Going offline removes the internal section, so the external heading becomes the first
        // text.
        QCOMPARE(visibleTexts(view.get()).first(), u"External Addresses"_s);
    }
};

ONDREL_TEST(InterfaceListViewTest)
ONDREL_TEST(AddressListViewTest)
#include "tst_NetworkTabs.moc"
