// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

#include "ViewHarness.h"
#include "VisibleTexts.h"
#include "app/views/CopyButton.h"
#include "app/views/MachineView.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace Qt::StringLiterals;

using StateSetup = std::function<void(FakeViewState &)>;
// Registers the callback type with Qt's meta-type system, which QTest::addColumn<StateSetup> needs
// before a data row can carry a setup callback.
Q_DECLARE_METATYPE(StateSetup)

namespace {

// The product name carries markup, and the expected texts hold it exactly as written, so the row
// shows the name as plain text.
const PeripheralInfo screen { u"CN4208KX1L"_s, u"Vista <b>27Q</b>"_s, u"display"_s };
// A serial of digits alone; the copy-button test reads it back from the clipboard and must get
// this exact text.
const PeripheralInfo numeric { u"16843009"_s, u"Monitor"_s, u"display"_s };

// Builds the user section's expected texts. Entries beginning with "@" are icon names as
// visibleTexts reports them. The location rows are passed in because they change with the
// fingerprint match.
QStringList user(const QStringList &location)
{
    return QStringList { u"User Information"_s, u"@person.fill"_s, u"User name"_s, u"jdoe"_s } + location;
}

// The symbol is given without its "@" prefix. The device-type icon depends on the model:
// "desktopcomputer.and.macbook" when the model is unknown, "macbook" for "Orbit Book 14" and
// "macmini" for "NUC 13 Pro Mini".
QStringList device(const QString &name, const QString &symbol, const QString &model, const QString &serial)
{
    return { u"Device Information"_s, u"@desktopcomputer"_s, u"Machine Name"_s, name,
        u"@desktopcomputer.and.macbook"_s, u"Device Type"_s, u'@' + symbol, model, u"@number"_s,
        u"Serial Number"_s, serial };
}

// Each peripheral row ends with its copy button, reported as "copy(" plus the button's label.
QStringList peripheralRow(const PeripheralInfo &peripheral)
{
    return { u'@' + peripheral.icon, peripheral.productName, peripheral.serialNumber,
        u"copy(Copy serial number)"_s };
}

} // namespace

class MachineViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the managed serialMonitoring setting, a callback that fills the fake state
    // before the view is built, and every text the view should show, in order.
    void texts_data()
    {
        QTest::addColumn<bool>("serialMonitoring");
        QTest::addColumn<StateSetup>("setup");
        QTest::addColumn<QStringList>("expected");

        // The location rows shown while no fingerprint has matched.
        const QStringList notDetermined { u"@location.slash.fill"_s, u"Location"_s, u"Not determined"_s };

        // The setup callback is empty, so each device field falls back to "Unknown". With
        // monitoring off, the peripherals section shows the disabled notice instead of a list.
        QTest::newRow("nothing known, reporting off") << false << StateSetup([](FakeViewState &) {})
                                                      << user(notDetermined)
                + device(u"Unknown"_s, u"desktopcomputer.and.macbook"_s, u"Unknown Device"_s, u"Unknown"_s)
                + QStringList { u"Peripherals"_s, u"@tv.slash:secondary"_s,
                      u"Peripheral monitoring disabled"_s };

        // With monitoring on and no peripherals set, the notice changes to "No peripherals
        // detected". The computer name replaces "Unknown" as the machine name.
        QTest::newRow("reporting on, no displays found") << true << StateSetup([](FakeViewState &state) {
            state.m_modelName = u"Orbit Book 14"_s;
            state.m_serialNumber = u"PF3XK21Q"_s;
            state.m_computerName = u"Jane's laptop"_s;
        })
                                                         << user(notDetermined)
                + device(u"Jane's laptop"_s, u"macbook"_s, u"Orbit Book 14"_s, u"PF3XK21Q"_s)
                + QStringList { u"Peripherals"_s, u"@tv.slash:secondary"_s, u"No peripherals detected"_s };

        // The same peripheral given twice yields two rows, in the order given, with nothing
        // merged. The place name's "&" and "%1" appear unchanged. The serial stays "Unknown"
        // because only the model was set.
        QTest::newRow("a match and displays, one serial listed twice, in scan order")
            << true << StateSetup([](FakeViewState &state) {
                   state.m_modelName = u"NUC 13 Pro Mini"_s;
                   state.setFingerprint(
                       Fingerprint { u"hq"_s, u"Head office & lab %1"_s, { u"loc"_s, {}, {}, {} }, {} });
                   state.setPeripherals({ screen, numeric, screen });
               })
            << user({ u"@location.fill"_s, u"Location"_s, u"Head office & lab %1"_s })
                + device(u"Unknown"_s, u"macmini"_s, u"NUC 13 Pro Mini"_s, u"Unknown"_s)
                + QStringList { u"Peripherals"_s } + peripheralRow(screen) + peripheralRow(numeric)
                + peripheralRow(screen);
    }

    void texts()
    {
        QFETCH(bool, serialMonitoring);
        QFETCH(StateSetup, setup);
        QFETCH(QStringList, expected);

        ViewHarness harness;
        // The state's own switch is not what the empty text follows: the setting is.
        harness.files.writeDefaults({ { u"serialMonitoring"_s, !serialMonitoring } });
        // Defaults hold the opposite of the managed value. A passing row therefore shows that the
        // managed value decides which peripherals text appears.
        harness.files.writeManaged({ { u"serialMonitoring"_s, serialMonitoring } });
        // Runs before the view is built, so the first render already reflects the state.
        setup(harness.state);
        const auto view = harness.show(std::make_unique<MachineView>(harness.environment()));

        // The whole list is compared, so both the order of the rows and any extra texts count.
        QCOMPARE(visibleTexts(view.get()), expected);
        QCOMPARE(view->windowTitle(), u"Machine Details"_s);
    }

    void copyButtonsCopyTheirOwnRowsSerial()
    {
        ViewHarness harness;
        harness.state.setPeripherals({ screen, numeric });
        const auto view = harness.show(std::make_unique<MachineView>(harness.environment()));
        // Two peripherals give exactly two copy buttons; the test takes the order of findChildren
        // to be the order of the rows.
        const QList<CopyButton *> buttons = view->findChildren<CopyButton *>();
        QCOMPARE(buttons.size(), 2);

        // Seeds the clipboard, so each comparison below can pass only if the click wrote the new
        // text.
        QApplication::clipboard()->setText(u"earlier"_s);
        // Clicking the second button first shows that each button copies its own row's serial, and
        // not simply the first or the last one.
        buttons.at(1)->click();
        QCOMPARE(QApplication::clipboard()->text(), numeric.serialNumber);
        buttons.at(0)->click();
        QCOMPARE(QApplication::clipboard()->text(), screen.serialNumber);
    }

    // The view is built once and then follows changes to the state with no rebuild.
    void followsTheMatchAndTheDisplayList()
    {
        ViewHarness harness;
        // Monitoring is on, so the emptied list must read "No peripherals detected" and not the
        // disabled notice.
        harness.files.writeManaged({ { u"serialMonitoring"_s, true } });
        harness.state.setPeripherals({ screen });
        const auto view = harness.show(std::make_unique<MachineView>(harness.environment()));
        QVERIFY(visibleTexts(view.get()).contains(screen.serialNumber));

        // The menu's Refresh empties the list and forgets the match.
        harness.state.setPeripherals({});
        // Dropping the match must bring the location back to "Not determined".
        harness.state.setFingerprint(std::nullopt);
        const QStringList texts = visibleTexts(view.get());
        QVERIFY(!texts.contains(screen.serialNumber));
        QVERIFY(texts.contains(u"No peripherals detected"_s));
        QVERIFY(texts.contains(u"Not determined"_s));

        // A new match updates the location text on the view that is already shown.
        harness.state.setFingerprint(Fingerprint { u"hq"_s, u"Head office"_s, { u"loc"_s, {}, {}, {} }, {} });
        QVERIFY(visibleTexts(view.get()).contains(u"Head office"_s));
    }
};

ONDREL_TEST(MachineViewTest)
#include "tst_MachineView.moc"
