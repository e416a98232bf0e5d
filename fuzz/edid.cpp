// SPDX-License-Identifier: MIT
// EDID blocks, read by hand from the layout (VESA E-EDID 1.4: header, serial number at 12,
// four 18-byte descriptors from 54), then rendered as a display line and read back by the
// scan's extractions: what a display puts in its texts must come back as itself, and never
// as another key.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "agent/MachineState.h"
#include "agent/PeripheralInfo.h"
#include "os/hardware/DisplayChangeSource.h"
#include "os/hardware/DisplayScanner.h"
#include "os/hardware/Edid.h"
#include "os/hardware/MachineInfo.h"
#include "os/hardware/SysfsDisplayScanner.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// What the hand reading of the block expects. Empty texts mean no descriptor of that kind was
// found.
struct Expected
{
    QString productName;
    QString serialText;
    quint32 serialNumber = 0;
};

// A descriptor's text is its 13 bytes from offset 5, cut at the first line feed and trimmed, read
// as Latin-1.
QString descriptorText(const QByteArray &descriptor)
{
    QByteArray text = descriptor.mid(5, 13);
    const qsizetype lineFeed = text.indexOf('\n');
    if (lineFeed >= 0)
        text.truncate(lineFeed);
    return QString::fromLatin1(text).trimmed();
}

// A block needs at least 128 bytes and the fixed 8-byte header. The serial number is
// little-endian: bytes 12..15 = 01 02 03 04 give 0x04030201.
std::optional<Expected> referenceEdid(const QByteArray &bytes)
{
    if (bytes.size() < 128 || !bytes.startsWith(QByteArray::fromHex("00ffffffffffff00")))
        return std::nullopt;
    Expected expected;
    for (int i = 3; i >= 0; --i)
        expected.serialNumber = expected.serialNumber << 8 | quint8(bytes[12 + i]);
    for (int slot = 0; slot < 4; ++slot) {
        const QByteArray descriptor = bytes.mid(54 + 18 * slot, 18);
        // Only descriptors starting with three zero bytes carry a tag at byte 3. For each tag, the
        // first 0xFC (name) and the first 0xFF (serial text) win.
        if (!descriptor.startsWith(QByteArray(3, '\0')))
            continue; // a detailed timing
        const quint8 tag = quint8(descriptor[3]);
        if (tag == 0xFC && expected.productName.isEmpty())
            expected.productName = descriptorText(descriptor);
        else if (tag == 0xFF && expected.serialText.isEmpty())
            expected.serialText = descriptorText(descriptor);
    }
    return expected;
}

// What the line can carry: no quotation mark or closing brace, printable characters only.
QString lineSafe(const QString &text)
{
    QString safe;
    for (const QChar c : text) {
        if (c != u'"' && c != u'}' && c.isPrint())
            safe += c;
    }
    // Filtering comes before trimming, so text made only of quotes, braces and spaces ends up
    // empty.
    return safe.trimmed();
}

/// Hands the machine state the line of the display under test.
class OneLineScanner final : public DisplayScanner
{
public:
    // The line is shared with Machine, so each input swaps the text without rebuilding the state.
    explicit OneLineScanner(std::shared_ptr<QByteArray> line)
        : m_line(std::move(line))
    { }
    // One display line per scan, ended by a line feed.
    QByteArray scan() override { return *m_line + '\n'; }

private:
    std::shared_ptr<QByteArray> m_line;
};

class NoMachineInfo final : public MachineInfo
{
public:
    std::optional<QString> serialNumber() const override { return std::nullopt; }
    std::optional<QString> model() const override { return std::nullopt; }
};

/// A machine state that reports serial numbers, over the line it is given.
struct Machine
{
    QTemporaryDir directory;
    std::shared_ptr<QByteArray> line = std::make_shared<QByteArray>();
    std::unique_ptr<MachineState> state;

    // The settings file with serialMonitoring on is written and committed before the state is
    // built over its path.
    Machine()
    {
        const QString defaults = directory.filePath(QStringLiteral("defaults.json"));
        QSaveFile file(defaults);
        check(file.open(QIODevice::WriteOnly), "cannot write the settings of the fuzz run");
        file.write(QJsonDocument(QJsonObject { { QStringLiteral("serialMonitoring"), true } }).toJson());
        check(file.commit(), "cannot write the settings of the fuzz run");
        state = std::make_unique<MachineState>(std::make_unique<NoMachineInfo>(),
            std::make_unique<OneLineScanner>(line), std::make_unique<DisplayChangeSource>(),
            Settings(UserDefaults(defaults), ManagedConfiguration(QStringList())), [](const QString &) {});
    }
};

// One machine per process, built on first use and reused for every input.
Machine &machine()
{
    static Machine instance;
    return instance;
}

// Renders the parsed EDID, feeds the line to the machine state and compares what comes back. A
// line break in the line would split the scanner's output into two lines.
void checkLine(const Edid &edid)
{
    const QByteArray line = SysfsDisplayScanner::renderLine(edid);
    check(!line.contains('\n'), "a display line holds a line break", QString::fromUtf8(line));
    *machine().line = line;
    machine().state->refreshPeripherals();
    const QList<PeripheralInfo> peripherals = machine().state->peripherals();

    // Order matters because whole lists are compared: the text serial comes first, then the
    // numeric one, and a numeric serial of 0 is not expected.
    QList<QString> expectedSerials;
    if (const QString serial = lineSafe(edid.serialText); !serial.isEmpty())
        expectedSerials.append(serial);
    if (edid.serialNumber != 0)
        expectedSerials.append(QString::number(edid.serialNumber));
    QList<QString> serials;
    for (const PeripheralInfo &peripheral : peripherals)
        serials.append(peripheral.serialNumber);
    check(serials == expectedSerials, "the display line did not give back the display's serial numbers",
        QString::fromUtf8(line));

    // Every peripheral must carry the line-safe product name, or "Monitor" when that is empty.
    const QString name = lineSafe(edid.productName);
    for (const PeripheralInfo &peripheral : peripherals)
        check(peripheral.productName == (name.isEmpty() ? QStringLiteral("Monitor") : name),
            "the display line did not give back the product name", QString::fromUtf8(line));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

// The parser and the hand reading must agree on whether the block is an EDID. A refusal must give
// a reason, and an accepted block must match field by field before its line is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    QString problem;
    const std::optional<Edid> edid = Edid::parse(bytes, &problem);
    const std::optional<Expected> expected = referenceEdid(bytes);
    check(edid.has_value() == expected.has_value(),
        edid ? "a block that is no EDID was read" : "an EDID was refused");
    if (!edid) {
        check(!problem.isEmpty(), "a refused EDID gives no reason");
        return 0;
    }
    check(edid->serialNumber == expected->serialNumber && edid->productName == expected->productName
            && edid->serialText == expected->serialText,
        "an EDID was read otherwise", QString::fromLatin1(bytes.left(128).toHex()));
    checkLine(*edid);
    return 0;
}
