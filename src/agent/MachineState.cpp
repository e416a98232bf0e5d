// SPDX-License-Identifier: MIT
#include "agent/MachineState.h"

#include <QStringDecoder>

#include "os/hardware/DisplayScanError.h"
#include "os/log/StandardOutput.h"
#include "os/hardware/SysfsDisplayScanner.h"
#include "os/hardware/SysfsMachineInfo.h"
#include "os/hardware/UeventDisplayChangeSource.h"
#include "presence/probes/Pattern.h"

namespace ondrel {

namespace {

const QString displayIcon = QStringLiteral("display");

QString trimmedOfQuotes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u'"')
        ++begin;
    while (end > begin && text.at(end - 1) == u'"')
        --end;
    return text.sliced(begin, end - begin);
}

// The key's whole match in the line, then the value's match within that.
std::optional<QString> extract(const Pattern &key, const Pattern &value, const QString &line)
{
    const std::optional<QString> entry = key.firstMatch(line);
    if (!entry)
        return std::nullopt;
    const std::optional<QString> found = value.firstMatch(*entry);
    if (!found)
        return std::nullopt;
    return trimmedOfQuotes(*found);
}

const Pattern &quotedValueAtEnd()
{
    static const Pattern pattern(QStringLiteral(R"re("([^"]+)"$)re"));
    return pattern;
}

} // namespace

QString MachineState::deviceSymbolFor(const QString &modelName)
{
    const QString model = modelName.toLower();
    if (model.contains(u"mini"))
        return QStringLiteral("macmini");
    if (model.contains(u"book"))
        return QStringLiteral("macbook");
    return QStringLiteral("desktopcomputer.and.macbook");
}

MachineState::MachineState(std::unique_ptr<MachineInfo> info, std::unique_ptr<DisplayScanner> scanner,
    std::unique_ptr<DisplayChangeSource> changes, Settings settings, LinePrinter print, QObject *parent)
    : QObject(parent)
    , m_info(std::move(info))
    , m_scanner(std::move(scanner))
    , m_changes(std::move(changes))
    , m_settings(std::move(settings))
    , m_print(std::move(print))
{
    m_serialNumber = m_info->serialNumber();
    connect(
        m_changes.get(), &DisplayChangeSource::displayReconfigured, this, &MachineState::displayReconfigured);
    // Taken from the setting without the change action: nothing is written back.
    m_serialMonitoringEnabled = m_settings.managedBool(SettingsKey::SerialMonitoring);
    refreshPeripherals();
}

MachineState::~MachineState() = default;

std::unique_ptr<MachineState> MachineState::create(Settings settings, QObject *parent)
{
    const SystemLog log = SystemLog::agent(QStringLiteral("MachineState"));
    return std::make_unique<MachineState>(std::make_unique<SysfsMachineInfo>(),
        std::make_unique<SysfsDisplayScanner>(log), std::make_unique<UeventDisplayChangeSource>(log),
        std::move(settings), printToStandardOutput, parent);
}

QString MachineState::modelName() const
{
    return m_info->model().value_or(QStringLiteral("Unknown Device"));
}

QString MachineState::deviceSymbol() const
{
    return deviceSymbolFor(modelName());
}

void MachineState::setSerialMonitoringEnabled(bool enabled)
{
    m_serialMonitoringEnabled = enabled;
    // A failed write is logged by the settings; the switch holds for this run all the same.
    static_cast<void>(m_settings.setBool(SettingsKey::SerialMonitoring, enabled));
    if (enabled)
        refreshPeripherals();
    else
        publish({});
}

void MachineState::refreshPeripherals()
{
    if (!m_serialMonitoringEnabled)
        return;
    QByteArray output;
    try {
        output = m_scanner->scan();
    } catch (const DisplayScanError &error) {
        m_print(QStringLiteral("Failed to run process: ") + error.description());
    }
    publish(peripheralsFromScan(output));
}

void MachineState::displayReconfigured(int display, quint32 flags)
{
    if (flags & DisplayChangeSource::addFlag) {
        m_print(QStringLiteral("Display added: %1").arg(display));
        return;
    }
    if (flags & DisplayChangeSource::removeFlag) {
        m_print(QStringLiteral("Display removed: %1").arg(display));
        return;
    }
    m_print(QStringLiteral("Display changed: %1").arg(display));
    refreshPeripherals();
}

void MachineState::publish(const QList<PeripheralInfo> &peripherals)
{
    m_peripherals = peripherals;
    Q_EMIT peripheralsSubject(m_peripherals);
}

QList<PeripheralInfo> MachineState::peripheralsFromScan(const QByteArray &output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return {};

    // A display listed twice keeps both entries: the list is what the scan saw.
    QList<PeripheralInfo> peripherals;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString productName = extractProductName(line).value_or(QStringLiteral("Monitor"));
        if (const std::optional<QString> serial = extractAlphanumericSerial(line))
            peripherals.append({ *serial, productName, displayIcon });
        if (const std::optional<QString> serial = extractNumericSerial(line))
            peripherals.append({ *serial, productName, displayIcon });
    }
    return peripherals;
}

std::optional<QString> MachineState::extractProductName(const QString &line)
{
    static const Pattern key(QStringLiteral(R"re("ProductName"\s*=\s*"([^"]+)")re"));
    return extract(key, quotedValueAtEnd(), line);
}

std::optional<QString> MachineState::extractAlphanumericSerial(const QString &line)
{
    static const Pattern key(QStringLiteral(R"re("AlphanumericSerialNumber"\s*=\s*"([^"]+)")re"));
    return extract(key, quotedValueAtEnd(), line);
}

std::optional<QString> MachineState::extractNumericSerial(const QString &line)
{
    static const Pattern key(QStringLiteral(R"re("SerialNumber"\s*=\s*([^"]+))re"));
    static const Pattern digits(QStringLiteral(R"re((\d+))re"));
    return extract(key, digits, line);
}

} // namespace ondrel
