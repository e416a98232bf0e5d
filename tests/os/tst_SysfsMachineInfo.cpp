// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "os/hardware/SysfsMachineInfo.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

using Contents = std::optional<QByteArray>;
// Stands for a file that exists but cannot be read (a folder cannot be opened either).
const QByteArray unreadable = QByteArrayLiteral("<unreadable>");

// Paths relative to the root SysfsMachineInfo is built with; each test places only the files its
// rows name.
const QString dmiSerial = QStringLiteral("class/dmi/id/product_serial");
const QString treeSerial = QStringLiteral("firmware/devicetree/base/serial-number");
const QString dmiName = QStringLiteral("class/dmi/id/product_name");

// Lays down one file. nullopt leaves it absent, the unreadable marker makes a folder at that path
// so opening it fails, and any other content is written as given.
void place(const QTemporaryDir &root, const QString &relative, const Contents &contents)
{
    if (!contents)
        return;
    const QString path = root.filePath(relative);
    // Matched by content, so a row could not use the text "<unreadable>" as a real file value.
    if (*contents == unreadable) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    // Parent folders are made first because the nested class/dmi/id or firmware/devicetree paths
    // do not exist in a fresh temporary folder.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(*contents), contents->size());
}

} // namespace

class SysfsMachineInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serialNumber_data()
    {
        QTest::addColumn<Contents>("dmi");
        QTest::addColumn<Contents>("deviceTree");
        QTest::addColumn<std::optional<QString>>("expected");

        const Contents none;
        const std::optional<QString> noSerial;
        // DMI wins when both are present. The device-tree value here comes from a C string, so its
        // NUL is cut off by QByteArray's construction.
        QTest::newRow("DMI serial") << Contents("PF2ABCDE\n") << Contents("dt-1\0")
                                    << std::optional(QStringLiteral("PF2ABCDE"));
        QTest::newRow("DMI unreadable, device tree")
            << Contents(unreadable) << Contents(QByteArray("10000000abcd\0", 13))
            << std::optional(QStringLiteral("10000000abcd"));
        // A DMI value of only whitespace falls through to the device tree.
        QTest::newRow("DMI blank, device tree")
            << Contents(" \n") << Contents(QByteArray("dt-2\0", 5)) << std::optional(QStringLiteral("dt-2"));
        QTest::newRow("device tree only")
            << none << Contents(QByteArray("dt-3\0", 5)) << std::optional(QStringLiteral("dt-3"));
        // A lone NUL trims to nothing, so there is no serial.
        QTest::newRow("device tree empty") << none << Contents(QByteArray(1, '\0')) << noSerial;
        QTest::newRow("neither") << none << none << noSerial;
        // Bytes that are not valid UTF-8 give no serial at all.
        QTest::newRow("not UTF-8") << Contents("\xFF\xFE\n") << none << noSerial;

        // What firmware never given a serial carries is no serial.
        for (const char *placeholder : { "To Be Filled By O.E.M.", "System Serial Number", "Default string",
                 "Not Specified", "Not Applicable", "None", "0", "0000000", "XXXXXXXXXXXX",
                 "to be filled by o.e.m.", "xXxX", "-", "To Be Filled By OEM", "N/A", "Not Available",
                 "Chassis Serial Number", "123456789", "0123456789", "OEM", "INVALID", "invalid",
                 "Not Provided", "Unknown", "System Version", "1234567890", "O.E.M.", "Empty",
                 "Type1ProductConfigId", "not provided", "UNKNOWN", "o.e.m.", "type1productconfigid" }) {
            // Each placeholder gets a trailing newline like a real DMI file. The lower-case and
            // mixed-case entries show that matching ignores case.
            QTest::addRow("placeholder \"%s\"", placeholder)
                << Contents(QByteArray(placeholder) + '\n') << none << noSerial;
        }
        // Spaces and tabs around the value are trimmed before the placeholder check.
        QTest::newRow("placeholder padded") << Contents("  Not Specified \t\n") << none << noSerial;
        QTest::newRow("newer placeholder padded") << Contents(" \t Not Provided  \n") << none << noSerial;
        // A placeholder in DMI does not end the search: the device tree is still tried.
        QTest::newRow("placeholder, device tree")
            << Contents("To Be Filled By O.E.M.\n") << Contents(QByteArray("dt-4\0", 5))
            << std::optional(QStringLiteral("dt-4"));
        // Sixteen zeros from the device tree are rejected as well, although that exact string is
        // not in the DMI list above.
        QTest::newRow("placeholder in device tree")
            << none << Contents(QByteArray("0000000000000000\0", 17)) << noSerial;
        QTest::newRow("placeholder in both")
            << Contents("Default string\n") << Contents(QByteArray("System Serial Number\0", 21)) << noSerial;
        // Only the whole value is a placeholder.
        QTest::newRow("zeros and a one")
            << Contents("00000001\n") << none << std::optional(QStringLiteral("00000001"));
        // "None" only as a prefix leaves the value a real serial.
        QTest::newRow("placeholder as part")
            << Contents("None-4711\n") << none << std::optional(QStringLiteral("None-4711"));
    }

    // Each row builds its own temporary root, so files from one row never reach another.
    void serialNumber()
    {
        QFETCH(Contents, dmi);
        QFETCH(Contents, deviceTree);
        QFETCH(std::optional<QString>, expected);
        const QTemporaryDir root;
        place(root, dmiSerial, dmi);
        place(root, treeSerial, deviceTree);
        QCOMPARE(SysfsMachineInfo(root.path()).serialNumber(), expected);
    }

    void model_data()
    {
        QTest::addColumn<Contents>("productName");
        QTest::addColumn<std::optional<QString>>("expected");

        QTest::newRow("name") << Contents("Workstation X1 Gen 11\n")
                              << std::optional(QStringLiteral("Workstation X1 Gen 11"));
        // A leading control byte and space, and a trailing DEL, NUL and newline are trimmed; the
        // space inside the name stays.
        QTest::newRow("control characters trimmed, inner blanks kept")
            << Contents(QByteArray("\x01 Mac mini\x7f\0\n", 13)) << std::optional(QStringLiteral("Mac mini"));
        QTest::newRow("missing") << Contents() << std::optional<QString>();
        // A product_name that cannot be opened gives no model rather than an error.
        QTest::newRow("unreadable") << Contents(unreadable) << std::optional<QString>();
        QTest::newRow("blank") << Contents("  \n") << std::optional<QString>();
        // 0xC3 begins a two-byte UTF-8 sequence that the newline cuts off, so the text is invalid
        // and dropped.
        QTest::newRow("not UTF-8") << Contents("Mod\xC3\n") << std::optional<QString>();
        for (const char *placeholder : { "To Be Filled By O.E.M.", "System Product Name", "Default string",
                 "Not Specified", "N/A", "0000", "System Version", "Unknown", "Not Provided", "Empty",
                 "O.E.M.", "Type1ProductConfigId", "  unknown  " }) {
            // The model list has its own entries, such as "System Product Name", and includes a
            // padded lower-case one.
            QTest::addRow("placeholder \"%s\"", placeholder)
                << Contents(QByteArray(placeholder) + '\n') << std::optional<QString>();
        }
        // "OEM" as a serial is a placeholder, but as part of a model name it is kept.
        QTest::newRow("placeholder as part")
            << Contents("OEM Board 3\n") << std::optional(QStringLiteral("OEM Board 3"));
    }

    void model()
    {
        QFETCH(Contents, productName);
        QFETCH(std::optional<QString>, expected);
        const QTemporaryDir root;
        place(root, dmiName, productName);
        QCOMPARE(SysfsMachineInfo(root.path()).model(), expected);
    }
};

ONDREL_TEST(SysfsMachineInfoTest)
#include "tst_SysfsMachineInfo.moc"
