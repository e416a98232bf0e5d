// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "agent/MachineState.h"
#include "os/hardware/Edid.h"
#include "os/hardware/SysfsDisplayScanner.h"
#include "support/EdidBuilder.h"
#include "support/TempEnvironment.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"
#include "support/agent/FakeDisplayChangeSource.h"
#include "support/agent/FakeDisplayScanner.h"
#include "support/agent/FakeMachineInfo.h"

using namespace ondrel;

namespace {

// Wraps the given key list in the DisplayAttributes and ProductAttributes braces and ends it with
// a newline, giving one display line in the scanner's output form, so each data row spells out
// only its keys.
QByteArray line(const char *keys)
{
    return QByteArrayLiteral("\"DisplayAttributes\" = {\"ProductAttributes\"={") + keys + "}\n";
}

// Every field, since PeripheralInfo compares serial numbers only.
QStringList described(const QList<PeripheralInfo> &peripherals)
{
    QStringList out;
    for (const PeripheralInfo &info : peripherals)
        out << info.serialNumber + u'|' + info.productName + u'|' + info.icon;
    return out;
}

// Flattens the list carried by the spy's index-th emission, its first argument, with described;
// index must be below spy.size().
QStringList describedSignal(const QSignalSpy &spy, qsizetype index)
{
    return described(spy.at(index).at(0).value<QList<PeripheralInfo>>());
}

// Keeps the state shared with the fake machine info and fake scanner, so a test can change what
// they return after MachineState has taken ownership of the fakes themselves.
struct Fixture
{
    // With no managedSwitch, no managed configuration is written and serialMonitoring keeps
    // MachineState's own default, which creation() shows is off with no scan; with a value, it is
    // written as managed configuration.
    explicit Fixture(std::optional<bool> managedSwitch, QByteArray scanOutput = {})
    {
        if (managedSwitch)
            environment.writeManaged(QJsonObject { { QStringLiteral("serialMonitoring"), *managedSwitch } });
        scanner->output = std::move(scanOutput);
        info->serialNumber = QStringLiteral("C02XYZ");
        // The raw pointer is taken before the unique_ptr is moved into MachineState and stays
        // valid while state owns the object; state is declared last, so it is destroyed first.
        auto changeSource = std::make_unique<test::FakeDisplayChangeSource>();
        changes = changeSource.get();
        // The print callback captures this, so moving the fixture would leave it writing into the
        // old printed list; printed collects every line MachineState reports.
        state = std::make_unique<MachineState>(std::make_unique<test::FakeMachineInfo>(info),
            std::make_unique<test::FakeDisplayScanner>(scanner), std::move(changeSource), settings(),
            [this](const QString &text) { printed << text; });
    }

    // Builds a new Settings over the same defaults file and system configuration directory on each
    // call, so MachineState and storedSwitch read the same files.
    Settings settings() const
    {
        return Settings(UserDefaults(environment.defaultsPath()),
            ManagedConfiguration({ environment.systemConfigDir() }));
    }

    // Reads serialMonitoring from the user defaults only, not the managed configuration; it gives
    // nullopt when the key is missing or not a boolean, which tells "never written" apart from
    // false.
    std::optional<bool> storedSwitch() const
    {
        const QJsonValue value = environment.readDefaults().value(QStringLiteral("serialMonitoring"));
        return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
    }

    test::TempEnvironment environment;
    // Shared with the fake so that later writes reach it; creation() changes serialNumber
    // afterwards to show MachineState read it only once.
    std::shared_ptr<test::FakeMachineInfo::State> info = std::make_shared<test::FakeMachineInfo::State>();
    std::shared_ptr<test::FakeDisplayScanner::State> scanner
        = std::make_shared<test::FakeDisplayScanner::State>();
    QStringList printed;
    test::FakeDisplayChangeSource *changes = nullptr;
    std::unique_ptr<MachineState> state;
};

// One display with both serial numbers; parsing gives two peripherals, the alphanumeric one first,
// both named from ProductName with the icon "display".
const QByteArray officeScreen
    = line(R"("ProductName"="Office Screen 27","AlphanumericSerialNumber"="ABC123","SerialNumber"=123)");
const QStringList officeScreenList { QStringLiteral("ABC123|Office Screen 27|display"),
    QStringLiteral("123|Office Screen 27|display") };

} // namespace

class MachineStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows show that one line gives zero to two entries; a missing or empty ProductName falls
    // back to "Monitor", the numeric value keeps only its first run of digits ("abc12 34" gives
    // "12"), and a numeric 0 still counts.
    void scanOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("both serial numbers, alphanumeric first") << officeScreen << officeScreenList;
        QTest::newRow("numeric zero without a name")
            << line(R"("SerialNumber"=0)") << QStringList { QStringLiteral("0|Monitor|display") };
        QTest::newRow("alphanumeric key is not the numeric one") << line(
            R"("AlphanumericSerialNumber"="X9")") << QStringList { QStringLiteral("X9|Monitor|display") };
        QTest::newRow("no serial number") << line(R"("ProductName"="Screen")") << QStringList();
        QTest::newRow("blanks around the equals signs")
            << line(R"("ProductName" = "Wide",  "SerialNumber" = 77)")
            << QStringList { QStringLiteral("77|Wide|display") };
        QTest::newRow("first digits of the numeric value")
            << line(R"("SerialNumber"=abc12 34)") << QStringList { QStringLiteral("12|Monitor|display") };
        QTest::newRow("empty name is no name") << line(R"("ProductName"="","SerialNumber"=5)")
                                               << QStringList { QStringLiteral("5|Monitor|display") };
        // The same serial on two lines gives two entries, so the list is not deduplicated; the
        // blank lines between them give nothing.
        QTest::newRow("one line per display, repeats kept, empty lines skipped")
            << line(R"("SerialNumber"=1)") + "\n\n" + line(R"("ProductName"="B","SerialNumber"=1)")
            << QStringList { QStringLiteral("1|Monitor|display"), QStringLiteral("1|B|display") };
        // One invalid UTF-8 byte discards the whole output, even the valid officeScreen line
        // before it.
        QTest::newRow("not UTF-8") << QByteArray(officeScreen + "\xFF\n") << QStringList();
        // What the system scanner renders for a display whose texts try to break the line.
        Edid hostile;
        // renderLine drops the quote and brace characters from the texts, so the injected
        // "SerialNumber"=999 stays inside the product name and adds no entry; the numeric serial
        // 42 still follows the text serial "SN1".
        hostile.productName = QStringLiteral("Evil\"}\"SerialNumber\"=999");
        hostile.serialText = QStringLiteral("S\"N}1");
        hostile.serialNumber = 42;
        QTest::newRow("hostile display texts")
            << SysfsDisplayScanner::renderLine(hostile) + '\n'
            << QStringList { QStringLiteral("SN1|EvilSerialNumber=999|display"),
                   QStringLiteral("42|EvilSerialNumber=999|display") };
    }

    void scanOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, expected);
        // The switch is on, since creation() shows that no scan runs while it is off.
        Fixture f(true, output);
        QCOMPARE(described(f.state->peripherals()), expected);
    }

    // With the switch on, the display is scanned exactly once at construction and the machine
    // serial is cached. With it unset, nothing is scanned and the list stays empty.
    void creation()
    {
        Fixture on(true, officeScreen);
        QCOMPARE(on.scanner->scanCount, 1);
        QCOMPARE(described(on.state->peripherals()), officeScreenList);
        QVERIFY(on.state->serialMonitoringEnabled());
        QCOMPARE(on.storedSwitch(), std::nullopt); // taking the setting writes nothing back
        QCOMPARE(on.state->serialNumber(), std::optional(QStringLiteral("C02XYZ")));
        on.info->serialNumber = QStringLiteral("changed");
        QCOMPARE(on.state->serialNumber(), std::optional(QStringLiteral("C02XYZ"))); // read once

        Fixture off(std::nullopt, officeScreen);
        QCOMPARE(off.scanner->scanCount, 0);
        QVERIFY(off.state->peripherals().isEmpty());
        QVERIFY(!off.state->serialMonitoringEnabled());
    }

    // Each call to the setter stores the value and publishes once, even when the value is
    // unchanged; on rescans and sends the list, off sends an empty list without scanning.
    void serialMonitoringSwitch()
    {
        Fixture f(true, officeScreen);
        QSignalSpy published(f.state.get(), &MachineState::peripheralsSubject);

        f.state->setSerialMonitoringEnabled(true); // unchanged, still scans and stores
        QCOMPARE(f.scanner->scanCount, 2);
        QCOMPARE(published.size(), 1);
        QCOMPARE(describedSignal(published, 0), officeScreenList);
        QCOMPARE(f.storedSwitch(), std::optional(true));

        // Off stores false and publishes an empty list, while scanCount stays at 2.
        f.state->setSerialMonitoringEnabled(false);
        QCOMPARE(f.scanner->scanCount, 2);
        QCOMPARE(published.size(), 2);
        QCOMPARE(describedSignal(published, 1), QStringList());
        QCOMPARE(f.storedSwitch(), std::optional(false));

        // Off: nothing is scanned or sent, so subscribers keep the last list.
        f.state->refreshPeripherals();
        // A plain change, which would rescan while the switch is on, as displayReconfigured shows.
        f.changes->reconfigure(1, 0);
        QCOMPARE(f.scanner->scanCount, 2);
        QCOMPARE(published.size(), 2);

        // Off again still publishes, though nothing was scanned.
        f.state->setSerialMonitoringEnabled(false);
        QCOMPARE(published.size(), 3); // the empty list again
    }

    // Any flags with 16 set print "added" without a rescan, even when 32 is also set; 32 without
    // 16 prints "removed"; every other value, 0 and 1 included, prints "changed" and rescans. The
    // number after the colon is the display id passed to reconfigure.
    void displayReconfigured_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("scans");

        QTest::newRow("added") << 16u << QStringLiteral("Display added: 2") << false;
        QTest::newRow("added with other flags")
            << (16u | 1u | 4u) << QStringLiteral("Display added: 2") << false;
        QTest::newRow("added and removed") << (16u | 32u) << QStringLiteral("Display added: 2") << false;
        QTest::newRow("removed") << 32u << QStringLiteral("Display removed: 2") << false;
        QTest::newRow("removed with other flags")
            << (32u | 2u) << QStringLiteral("Display removed: 2") << false;
        QTest::newRow("beginning of a reconfiguration") << 1u << QStringLiteral("Display changed: 2") << true;
        QTest::newRow("plain change") << 0u << QStringLiteral("Display changed: 2") << true;
    }

    void displayReconfigured()
    {
        QFETCH(uint, flags);
        QFETCH(QString, printed);
        QFETCH(bool, scans);
        Fixture f(true, officeScreen);
        QSignalSpy published(f.state.get(), &MachineState::peripheralsSubject);
        f.changes->reconfigure(2, flags);
        QCOMPARE(f.printed, QStringList { printed });
        // One scan comes from construction; a second means the reconfiguration rescanned and
        // published the new list.
        QCOMPARE(f.scanner->scanCount, scans ? 2 : 1);
        QCOMPARE(published.size(), scans ? 1 : 0);
    }

    // A scanner failure is printed after the "Failed to run process:" prefix and replaces the
    // earlier list with an empty one, which is still published.
    void scanFailurePublishesEmptyList()
    {
        Fixture f(true, officeScreen);
        QSignalSpy published(f.state.get(), &MachineState::peripheralsSubject);
        f.scanner->failure = QStringLiteral("cannot list /sys/class/drm");
        f.state->refreshPeripherals();
        QCOMPARE(
            f.printed, QStringList { QStringLiteral("Failed to run process: cannot list /sys/class/drm") });
        QCOMPARE(published.size(), 1);
        QVERIFY(f.state->peripherals().isEmpty());
    }

    void newSubscriberGetsCurrentList()
    {
        Fixture f(true, officeScreen);
        QList<QStringList> received;
        // The subscription's context is a local QObject that outlives every refresh in this test.
        const QObject context;
        f.state->subscribePeripherals(
            &context, [&received](const QList<PeripheralInfo> &list) { received << described(list); });
        // subscribePeripherals delivers the current list at once, before any refresh.
        QCOMPARE(received, QList<QStringList> { officeScreenList });

        // The new output has one numeric serial, so the second delivery is a single
        // "9|Monitor|display".
        f.scanner->output = line(R"("SerialNumber"=9)");
        f.state->refreshPeripherals();
        QCOMPARE(
            received, (QList<QStringList> { officeScreenList, { QStringLiteral("9|Monitor|display") } }));
    }

    // The model text is both the name and the input that picks the symbol. The rows show the match
    // ignores case ("MINIBOOK 7", "Orbit Book 14"), that "mini" wins over "book", and that every
    // other model, and no model at all, gives the desktop symbol; with no model the name is
    // "Unknown Device".
    void modelAndSymbol_data()
    {
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");

        // Adds a row with a present model whose expected name is that same model text.
        const auto row = [](const char *tag, const char *model, const char *symbol) {
            QTest::newRow(tag) << std::optional(QString::fromLatin1(model)) << QString::fromLatin1(model)
                               << QString::fromLatin1(symbol);
        };
        row("laptop", "MacBookPro18,3", "macbook");
        row("small desktop", "Macmini9,1", "macmini");
        row("all-in-one", "iMac21,1", "desktopcomputer.and.macbook");
        row("desktop", "Mac14,2", "desktopcomputer.and.macbook");
        row("mini before book", "MINIBOOK 7", "macmini");
        row("other vendors' laptop", "Orbit Book 14", "macbook");
        QTest::newRow("unknown") << std::optional<QString>() << QStringLiteral("Unknown Device")
                                 << QStringLiteral("desktopcomputer.and.macbook");
    }

    void modelAndSymbol()
    {
        QFETCH(std::optional<QString>, model);
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        // The switch is off, so no scan runs and only the machine info matters.
        Fixture f(false);
        f.info->model = model; // read at every call
        QCOMPARE(f.state->modelName(), name);
        QCOMPARE(f.state->deviceSymbol(), symbol);
    }

    // Runs the real SysfsDisplayScanner over a temporary tree with one connected DRM connector and
    // its EDID; the EDID's text serial and its numeric serial 0x4c4b3850, shown in decimal as
    // 1279998032, give two entries named "Studio 27".
    void systemScannerFeedsTheList()
    {
        const QTemporaryDir sysfs;
        const QString connector = sysfs.filePath(QStringLiteral("class/drm/card0-DP-1"));
        QVERIFY(QDir().mkpath(connector));
        // Returns false on a failed open or a short write, so QVERIFY catches a broken setup.
        const auto write = [&connector](const char *name, const QByteArray &bytes) {
            QFile file(connector + u'/' + QString::fromLatin1(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write("status", "connected\n"));
        QVERIFY(write("edid",
            test::EdidBuilder().name("Studio 27").serialText("7XK2H93").serialNumber(0x4c4b3850).build()));

        // Used for its settings environment and machine info state; the MachineState built below,
        // with the system scanner, is a separate one.
        Fixture f(true);
        auto scanner = std::make_unique<SysfsDisplayScanner>(
            test::testLog(QStringLiteral("MachineState")), sysfs.path());
        const MachineState state(std::make_unique<test::FakeMachineInfo>(f.info), std::move(scanner),
            std::make_unique<test::FakeDisplayChangeSource>(), f.settings(), [](const QString &) {});
        QCOMPARE(described(state.peripherals()),
            (QStringList { QStringLiteral("7XK2H93|Studio 27|display"),
                QStringLiteral("1279998032|Studio 27|display") }));
    }
};

ONDREL_TEST(MachineStateTest)
#include "tst_MachineState.moc"
