// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "os/hardware/DisplayScanError.h"
#include "os/hardware/Edid.h"
#include "os/hardware/SysfsDisplayScanner.h"
#include "support/EdidBuilder.h"
#include "support/LogCapture.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using ondrel::test::testLog;
using test::EdidBuilder;

namespace {

// Log category the scanners here write under; the skip checks read debug lines from this same
// category name.
const QString category = QStringLiteral("MachineState");

// A sysfs tree with the DRM entries the scanner reads.
class FakeDrm
{
public:
    // Tests hand this root to the scanner and place every entry under drm(), which lies beneath
    // it.
    QString root() const { return m_dir.path(); }
    QString drm() const { return m_dir.filePath(QStringLiteral("class/drm")); }

    /// A connector folder with a status file and, when given, an EDID file.
    void connector(const QString &name, const QByteArray &status, const std::optional<QByteArray> &edid)
    {
        // Each connector is a folder right in class/drm, and its status file ends in a newline the
        // way sysfs attribute files do.
        const QString path = drm() + u'/' + name;
        // On failure QVERIFY records it and returns from this helper only, so the calling test
        // goes on with whatever tree was built.
        QVERIFY(QDir().mkpath(path));
        write(path + QStringLiteral("/status"), status + '\n');
        // An absent EDID leaves no edid file at all, which the scanner reports as "cannot read its
        // EDID".
        if (edid)
            write(path + QStringLiteral("/edid"), *edid);
    }

    void folder(const QString &relative) { QVERIFY(QDir().mkpath(drm() + u'/' + relative)); }

    // Static so tests can also place plain files that are not connectors, such as drm/version.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Compared with bytes.size() so a short write fails the test instead of leaving a
        // truncated fixture.
        QCOMPARE(file.write(bytes), bytes.size());
    }

private:
    // The folder and all it holds are removed when the FakeDrm goes out of scope.
    QTemporaryDir m_dir;
};

// Builds the exact text the scanner emits for one display. keys is the comma-separated attribute
// list, and an empty list still yields the braces: line("") gives "DisplayAttributes" =
// {"ProductAttributes"={}}.
QByteArray line(const char *keys)
{
    return QByteArrayLiteral("\"DisplayAttributes\" = {\"ProductAttributes\"={") + keys + '}';
}

} // namespace

class SysfsDisplayScannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scansConnectedConnectorsInNameOrder()
    {
        FakeDrm fake;
        // 0x01020304 must come out in decimal as 16909060, after the name and the text serial.
        fake.connector(QStringLiteral("card1-DP-2"), "connected",
            EdidBuilder().name("Office 27").serialText("ABC123").serialNumber(0x01020304).build());
        fake.connector(QStringLiteral("card0-HDMI-A-1"), "connected", EdidBuilder().serialNumber(7).build());
        // A disconnected connector is left out even with a valid EDID.
        fake.connector(QStringLiteral("card0-DP-1"), "disconnected", EdidBuilder().serialNumber(9).build());
        // Neither is a connector, whatever they hold.
        fake.folder(QStringLiteral("card0"));
        fake.connector(QStringLiteral("renderD128"), "connected", EdidBuilder().serialNumber(5).build());
        // A plain file in class/drm must neither count as a display nor stop the scan.
        FakeDrm::write(fake.drm() + QStringLiteral("/version"), "drm 1.1.0\n");

        SysfsDisplayScanner scanner(testLog(category), fake.root());
        // Lines follow connector name order: card0-HDMI-A-1 comes first although it was created
        // after card1-DP-2. Each line ends in '\n'.
        QCOMPARE(scanner.scan(),
            line(R"("SerialNumber"=7)") + '\n'
                + line(
                    R"("ProductName"="Office 27","AlphanumericSerialNumber"="ABC123","SerialNumber"=16909060)")
                + '\n');
    }

    void renderLine_data()
    {
        QTest::addColumn<QByteArray>("edid");
        QTest::addColumn<QByteArray>("expected");

        // An EDID with no name, text serial or number still yields a line, with an empty attribute
        // list.
        QTest::newRow("nothing known") << EdidBuilder().build() << line("");
        // A serial number of 0 is left out, while the name is kept.
        QTest::newRow("zero serial number left out")
            << EdidBuilder().name("Screen").serialNumber(0).build() << line(R"("ProductName"="Screen")");
        // 0xFFFFFFFF must print as unsigned 4294967295, not as a negative number.
        QTest::newRow("largest serial number")
            << EdidBuilder().serialNumber(0xFFFFFFFF).build() << line(R"("SerialNumber"=4294967295)");
        // EDID text descriptors hold 13 bytes, so a 13-character value has no room for the 0x0A
        // terminator and must still be read whole.
        QTest::newRow("thirteen characters, no terminator")
            << EdidBuilder().serialText("ABCDEFGHIJKLM").build()
            << line(R"("AlphanumericSerialNumber"="ABCDEFGHIJKLM")");
        // A name of only spaces and a serial of only a newline both trim to nothing and are
        // dropped.
        QTest::newRow("blank texts left out")
            << EdidBuilder().name("   ").serialText("\n").build() << line("");
        // With two name descriptors, only the first is reported.
        QTest::newRow("first descriptor of a kind counts")
            << EdidBuilder().name("First").name("Second").build() << line(R"("ProductName"="First")");
        // Quotes and closing braces are stripped, so "Evil\"}=\"X" becomes Evil=X and cannot close
        // the value or the attribute block early.
        QTest::newRow("quote and brace cannot end the value or the line")
            << EdidBuilder().name("Evil\"}=\"X").serialText("S\"N}1").serialNumber(3).build()
            << line(R"("ProductName"="Evil=X","AlphanumericSerialNumber"="SN1","SerialNumber"=3)");
        // The literal is split so that \x9F does not take the following C as another hex digit.
        // Tab, DEL, the byte 0x9F and CR all count as control characters, leaving ABC.
        QTest::newRow("control characters dropped") << EdidBuilder()
                                                           .name(QByteArray("A\x01\tB\x7F\x9F"
                                                                            "C\r",
                                                               8))
                                                           .build()
                                                    << line(R"("ProductName"="ABC")");
        // A byte above 0x7F is read as Latin-1, so 0xE9 becomes é rather than making the text
        // invalid.
        QTest::newRow("high bytes read as Latin-1")
            << EdidBuilder().name("Caf\xE9").build() << line(R"("ProductName"="Café")");
        // A descriptor with a non-zero pixel clock is a timing, even with a name's tag.
        QTest::newRow("timing with a text tag is no text") << EdidBuilder()
                                                                  .rawDescriptor(QByteArray::fromHex("0100"
                                                                                                     "00fc00")
                                                                      + "Fake\n")
                                                                  .build()
                                                           << line("");
    }

    // Parses the row's EDID and renders it directly, so these rows test rendering without any
    // sysfs tree.
    void renderLine()
    {
        QFETCH(QByteArray, edid);
        QFETCH(QByteArray, expected);
        const std::optional<Edid> parsed = Edid::parse(edid);
        // Every row's EDID has to parse. A failure here means the fixture is wrong, not the
        // rendering.
        QVERIFY(parsed);
        QCOMPARE(SysfsDisplayScanner::renderLine(*parsed), expected);
    }

    void brokenConnectorsAreSkipped_data()
    {
        // Optional so that one row can have no EDID file at all, which differs from an empty file.
        QTest::addColumn<std::optional<QByteArray>>("edid");
        QTest::addColumn<QString>("reason");

        const QByteArray good = EdidBuilder().serialNumber(42).build();
        QByteArray badHeader = good;
        // Changing only the first byte keeps the full 128 bytes, so only the header check can
        // reject it.
        badHeader[0] = '\x01';
        QTest::newRow("no EDID file")
            << std::optional<QByteArray>() << QStringLiteral("cannot read its EDID");
        QTest::newRow("empty EDID") << std::optional(QByteArray()) << QStringLiteral("broken EDID: 0 bytes");
        // 127 bytes, one short of a 128-byte EDID block, must be reported with its length.
        QTest::newRow("short EDID") << std::optional(good.left(127))
                                    << QStringLiteral("broken EDID: 127 bytes");
        QTest::newRow("bad header") << std::optional(badHeader)
                                    << QStringLiteral("broken EDID: no EDID header");
        // 300 bytes is long enough, so the header is what fails; only that part of the reason is
        // checked.
        QTest::newRow("garbage") << std::optional(QByteArray(300, '\xA5'))
                                 << QStringLiteral("no EDID header");
    }

    void brokenConnectorsAreSkipped()
    {
        QFETCH(std::optional<QByteArray>, edid);
        QFETCH(QString, reason);
        // Created before the scanner runs so its debug line is caught.
        const test::LogCapture capture;
        FakeDrm fake;
        fake.connector(QStringLiteral("card0-DP-1"), "connected", edid);
        // A good connector on the same card shows that one broken connector does not end the scan.
        fake.connector(QStringLiteral("card0-DP-2"), "connected", EdidBuilder().serialNumber(42).build());

        SysfsDisplayScanner scanner(testLog(category), fake.root());
        QCOMPARE(scanner.scan(), line(R"("SerialNumber"=42)") + '\n');
        const QStringList lines = capture.messages(category, QtDebugMsg);
        // Exactly one debug line is expected: the good connector logs nothing at debug level.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Display card0-DP-1 skipped: ")),
            qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    void unreadableFilesAreSkipped()
    {
        // Open fails on a folder as it does on a file only root may read.
        const test::LogCapture capture;
        FakeDrm fake;
        // A folder named status cannot be opened as a file, so the first connector fails before
        // its EDID is read.
        fake.folder(QStringLiteral("card0-DP-1/status"));
        fake.connector(QStringLiteral("card0-DP-2"), "connected", std::nullopt);
        // The second connector has a readable status, but its edid is a folder and cannot be
        // opened.
        fake.folder(QStringLiteral("card0-DP-2/edid"));

        SysfsDisplayScanner scanner(testLog(category), fake.root());
        // Both connectors are skipped, so the result is empty output rather than an exception.
        QCOMPARE(scanner.scan(), QByteArray());
        const QStringList lines = capture.messages(category, QtDebugMsg);
        // One line per skipped connector, in connector name order.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Display card0-DP-1 skipped: cannot read its status")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Display card0-DP-2 skipped: cannot read its EDID")));
    }

    void systemWithoutDrmHasNoDisplays()
    {
        const QTemporaryDir root;
        SysfsDisplayScanner scanner(testLog(category), root.path());
        // With no class/drm at all, the machine has zero displays and scan returns empty output
        // without throwing.
        QCOMPARE(scanner.scan(), QByteArray());
    }

    void unlistableDrmFails()
    {
        const QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("class"))));
        // class/drm exists but is a file, so it cannot be listed. Unlike a missing folder, this
        // makes scan throw DisplayScanError.
        FakeDrm::write(root.filePath(QStringLiteral("class/drm")), "not a folder");
        SysfsDisplayScanner scanner(testLog(category), root.path());
        QVERIFY_THROWS_EXCEPTION(DisplayScanError, scanner.scan());
    }
};

ONDREL_TEST(SysfsDisplayScannerTest)
#include "tst_SysfsDisplayScanner.moc"
