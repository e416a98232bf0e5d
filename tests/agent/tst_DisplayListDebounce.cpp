// SPDX-License-Identifier: MIT
#include <QJsonObject>
#include <QTest>

#include "agent/DisplayListDebounce.h"
#include "agent/MachineState.h"
#include "support/ManualClock.h"
#include "support/StateWait.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"
#include "support/agent/FakeDisplayChangeSource.h"
#include "support/agent/FakeDisplayScanner.h"
#include "support/agent/FakeMachineInfo.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

QByteArray scanLine(const char *serial)
{
    return QByteArrayLiteral(
               R"("DisplayAttributes" = {"ProductAttributes"={"ProductName"="Screen","AlphanumericSerialNumber"=")")
        + serial + "\"}}\n";
}

/// A machine state with serial reporting on, over a scanner the test sets.
struct Machine
{
    Machine()
    {
        environment.writeManaged(QJsonObject { { QStringLiteral("serialMonitoring"), true } });
        scanner->output = scanLine("A");
        state = std::make_unique<MachineState>(
            std::make_unique<test::FakeMachineInfo>(std::make_shared<test::FakeMachineInfo::State>()),
            std::make_unique<test::FakeDisplayScanner>(scanner),
            std::make_unique<test::FakeDisplayChangeSource>(),
            Settings(UserDefaults(environment.defaultsPath()),
                ManagedConfiguration({ environment.systemConfigDir() })),
            [](const QString &) {});
    }

    void rescan(const char *serial)
    {
        scanner->output = scanLine(serial);
        state->refreshPeripherals();
    }

    test::TempEnvironment environment;
    std::shared_ptr<test::FakeDisplayScanner::State> scanner
        = std::make_shared<test::FakeDisplayScanner::State>();
    std::unique_ptr<MachineState> state;
};

} // namespace

class DisplayListDebounceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The list held at start and a burst of rescans arrive as one list: the last one.
    void burstArrivesAsItsLastList()
    {
        Machine machine;
        QList<QStringList> delivered;
        DisplayListDebounce debounce(0ms,
            [&delivered](const QList<PeripheralInfo> &list) { delivered.append(serialNumbersOf(list)); });
        debounce.start(*machine.state);
        machine.rescan("B");
        machine.rescan("C");
        QCOMPARE(delivered, QList<QStringList>());
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, test::kStateWaitMs);
        test::drainEvents();
        QCOMPARE(delivered, QList<QStringList> { QStringList { QStringLiteral("C") } });
    }

    // A list still waiting at stop() is dropped, and later lists are not taken.
    void stopDropsTheWaitingList()
    {
        Machine machine;
        int deliveries = 0;
        DisplayListDebounce debounce(0ms, [&deliveries](const QList<PeripheralInfo> &) { ++deliveries; });
        debounce.start(*machine.state);
        debounce.stop();
        machine.rescan("B");
        test::drainEvents();
        QCOMPARE(deliveries, 0);
    }
};

ONDREL_TEST(DisplayListDebounceTest)
#include "tst_DisplayListDebounce.moc"
