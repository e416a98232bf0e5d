// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "agent/PeripheralInfo.h"
#include "config/Settings.h"
#include "os/hardware/DisplayChangeSource.h"
#include "os/hardware/DisplayScanner.h"
#include "os/hardware/MachineInfo.h"

namespace ondrel {

/**
 * What machine the agent runs on and, while serial reporting is on, the serial numbers of
 * the displays attached to it.
 *
 * The display list is a subject: every scan sends its complete list on peripheralsSubject
 * (also when empty or unchanged), and peripherals() holds the last list sent.
 */
class MachineState : public QObject
{
    Q_OBJECT

public:
    using LinePrinter = std::function<void(const QString &)>;

    /// The symbol name for a model name: a small desktop, a laptop, or any other computer.
    static QString deviceSymbolFor(const QString &modelName);

    /**
     * Reads the serial number, watches `changes` for display reconfigurations, takes the
     * switch from the setting "serialMonitoring" and, when it is on, scans at once.
     * Display change lines and scan failures go to `print`.
     */
    MachineState(std::unique_ptr<MachineInfo> info, std::unique_ptr<DisplayScanner> scanner,
        std::unique_ptr<DisplayChangeSource> changes, Settings settings, LinePrinter print,
        QObject *parent = nullptr);
    ~MachineState() override;

    /// Over the system's firmware data, DRM connectors and kernel device events, printing to
    /// standard output.
    static std::unique_ptr<MachineState> create(Settings settings, QObject *parent = nullptr);

    /// Read once at creation.
    std::optional<QString> serialNumber() const { return m_serialNumber; }
    /// Read anew at every call; "Unknown Device" when the system does not say.
    QString modelName() const;
    QString deviceSymbol() const;

    /// The last list sent on peripheralsSubject; empty until the first scan.
    QList<PeripheralInfo> peripherals() const { return m_peripherals; }

    bool serialMonitoringEnabled() const { return m_serialMonitoringEnabled; }
    /// Stores the switch in "serialMonitoring"; then off sends an empty list, and on scans,
    /// also when the value does not change.
    void setSerialMonitoringEnabled(bool enabled);

    /// Scans the displays and sends the list; does nothing while serial reporting is off.
    void refreshPeripherals();

    /// Connects `functor` to peripheralsSubject and calls it at once with the current list,
    /// so that a new subscriber starts from the subject's current value.
    template<typename Functor>
    QMetaObject::Connection subscribePeripherals(const QObject *context, Functor functor)
    {
        QMetaObject::Connection connection
            = connect(this, &MachineState::peripheralsSubject, context, functor);
        functor(m_peripherals);
        return connection;
    }

Q_SIGNALS:
    /// Every published display list.
    void peripheralsSubject(const QList<PeripheralInfo> &peripherals);

private:
    void displayReconfigured(int display, quint32 flags);
    void publish(const QList<PeripheralInfo> &peripherals);
    static QList<PeripheralInfo> peripheralsFromScan(const QByteArray &output);
    static std::optional<QString> extractProductName(const QString &line);
    static std::optional<QString> extractAlphanumericSerial(const QString &line);
    static std::optional<QString> extractNumericSerial(const QString &line);

    QList<PeripheralInfo> m_peripherals;
    bool m_serialMonitoringEnabled = false;
    std::optional<QString> m_serialNumber;
    std::unique_ptr<MachineInfo> m_info;
    std::unique_ptr<DisplayScanner> m_scanner;
    std::unique_ptr<DisplayChangeSource> m_changes;
    Settings m_settings;
    LinePrinter m_print;
};

} // namespace ondrel
