// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "os/net/InterfaceEnumerator.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using Kind = SystemInterface::Kind;

namespace {

// Describes one interface as FakeSysfs writes it. The defaults give an Ethernet-typed link with
// nonzero flags and a nonzero address, which the rows show is listed, so each test only sets the
// fields it varies.
struct FakeInterface
{
    QString name;
    // Written to the "ifindex" file; listsInInterfaceIndexOrder shows the enumerator orders its
    // result by this number rather than by name or by the order the folders were made.
    int ifindex;
    int arpType = 1; // Ethernet
    // Written as text to "flags". The "loopback flag" row shows an interface can be skipped on
    // these flags alone, even with the Ethernet type.
    QByteArray flags = "0x1003";
    // The rows show the enumerator lowers this text and skips the interface when it is empty or
    // all zeros.
    QByteArray address = "52:54:00:12:34:56";
    // Each entry becomes an empty folder, and only its presence counts. For type 1, "device" gives
    // Wired, while "wireless" or "phy80211" gives Wireless even next to "device". With no folder
    // the kind is Other.
    QStringList extras; // sub-folders such as "device", "wireless", "phy80211"
};

// A sysfs tree with only the attributes the enumerator reads.
class FakeSysfs
{
public:
    // Passed to InterfaceEnumerator, which looks for interfaces under class/net below it. The path
    // stays valid only while this FakeSysfs lives.
    QString root() const { return m_dir.path(); }

    // Each attribute ends with a newline. The expected names and addresses carry none, so the
    // enumerator must strip it before using a value.
    void add(const FakeInterface &fake)
    {
        const QString path = m_dir.filePath(QStringLiteral("class/net/") + fake.name);
        // QVERIFY in a void helper records the failure but returns only from this helper, so the
        // calling test carries on after it.
        QVERIFY(QDir().mkpath(path));
        write(path + QStringLiteral("/ifindex"), QByteArray::number(fake.ifindex) + '\n');
        write(path + QStringLiteral("/type"), QByteArray::number(fake.arpType) + '\n');
        write(path + QStringLiteral("/flags"), fake.flags + '\n');
        write(path + QStringLiteral("/address"), fake.address + '\n');
        for (const QString &extra : fake.extras)
            QVERIFY(QDir().mkpath(path + QLatin1Char('/') + extra));
    }

private:
    // Static because it needs no state. It fails the test when the file cannot be opened for
    // writing.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Comparing the byte count catches a short write, which would otherwise leave a truncated
        // attribute.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Removed with the FakeSysfs, so each test's tree disappears when its object goes out of
    // scope.
    QTemporaryDir m_dir;
};

} // namespace

class InterfaceEnumeratorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row describes a single interface. Rows with listed false expect an empty list, and
    // their kind and hardwareAddress columns are never read.
    void classification_data()
    {
        QTest::addColumn<int>("arpType");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("hardwareAddress");

        const QByteArray mac = "52:54:00:12:34:56";
        const QString macText = QStringLiteral("52:54:00:12:34:56");
        const QByteArray up = "0x1003";
        QTest::newRow("ethernet with a bus device is wired")
            << 1 << up << mac << QStringList { QStringLiteral("device") } << true << int(Kind::Wired)
            << macText;
        QTest::newRow("ethernet without a device (veth, bridge) is other")
            << 1 << up << mac << QStringList {} << true << int(Kind::Other) << macText;
        QTest::newRow("wireless folder")
            << 1 << up << mac << QStringList { QStringLiteral("device"), QStringLiteral("wireless") } << true
            << int(Kind::Wireless) << macText;
        QTest::newRow("phy80211 link") << 1 << up << mac << QStringList { QStringLiteral("phy80211") } << true
                                       << int(Kind::Wireless) << macText;
        // Type 32 with a "device" folder is still Other, so a bus device makes an interface Wired
        // only together with the Ethernet type.
        QTest::newRow("other link type with an address")
            << 32 << up << QByteArray("80:00:02:08:fe:80") << QStringList { QStringLiteral("device") } << true
            << int(Kind::Other) << QStringLiteral("80:00:02:08:fe:80");
        QTest::newRow("address in upper case is lowered")
            << 1 << up << QByteArray("AA:BB:CC:DD:EE:0F") << QStringList {} << true << int(Kind::Other)
            << QStringLiteral("aa:bb:cc:dd:ee:0f");
        QTest::newRow("loopback type is skipped")
            << 772 << QByteArray("0x9") << QByteArray("00:00:00:00:00:00") << QStringList {} << false << 0
            << QString();
        QTest::newRow("loopback flag is skipped")
            << 1 << QByteArray("0x9") << mac << QStringList {} << false << 0 << QString();
        QTest::newRow("no hardware address (tun) is skipped")
            << 65534 << QByteArray("0x1091") << QByteArray() << QStringList {} << false << 0 << QString();
        QTest::newRow("all-zero address (tunnel) is skipped")
            << 776 << QByteArray("0x80") << QByteArray("00:00:00:00") << QStringList {} << false << 0
            << QString();
    }

    // Builds a tree holding one interface named "if0" with index 2 from the row's attributes, then
    // checks the entry the enumerator gives for it.
    void classification()
    {
        QFETCH(int, arpType);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, address);
        QFETCH(QStringList, extras);
        QFETCH(bool, listed);
        QFETCH(int, kind);
        QFETCH(QString, hardwareAddress);

        FakeSysfs sysfs;
        sysfs.add({ QStringLiteral("if0"), 2, arpType, flags, address, extras });
        const auto found = InterfaceEnumerator(sysfs.root()).interfaces();
        // A tree whose only interface is filtered out still yields a list, just an empty one. Only
        // a missing folder yields no list.
        QVERIFY(found);
        if (!listed) {
            QVERIFY(found->isEmpty());
            return;
        }
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->first().name, QStringLiteral("if0"));
        QCOMPARE(found->first().hardwareAddress, hardwareAddress);
        QCOMPARE(int(found->first().kind), kind);
    }

    // The interfaces are added as lo(1), a0(10), b0(2) and c0(3). The expected b0, c0, a0 shows
    // numeric ordering: 10 sorts after 3, and it is not name order. It also shows lo is dropped by
    // its loopback type and flags.
    void listsInInterfaceIndexOrder()
    {
        FakeSysfs sysfs;
        sysfs.add({ QStringLiteral("lo"), 1, 772, "0x9", "00:00:00:00:00:00", {} });
        sysfs.add({ QStringLiteral("a0"), 10, 1, "0x1003", "02:00:00:00:00:0a", {} });
        sysfs.add({ QStringLiteral("b0"), 2, 1, "0x1003", "02:00:00:00:00:02", {} });
        sysfs.add({ QStringLiteral("c0"), 3, 1, "0x1003", "02:00:00:00:00:03", {} });
        const auto found = InterfaceEnumerator(sysfs.root()).interfaces();
        QVERIFY(found);
        QStringList names;
        for (const SystemInterface &entry : *found)
            names << entry.name;
        QCOMPARE(names, (QStringList { QStringLiteral("b0"), QStringLiteral("c0"), QStringLiteral("a0") }));
    }

    // The directory exists but has no class/net below it, and interfaces() then gives no list at
    // all.
    void missingFolderGivesNoList()
    {
        const QTemporaryDir empty;
        QVERIFY(!InterfaceEnumerator(empty.path()).interfaces());
    }
};

ONDREL_TEST(InterfaceEnumeratorTest)
#include "tst_InterfaceEnumerator.moc"
