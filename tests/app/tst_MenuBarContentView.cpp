// SPDX-License-Identifier: MIT
#include <QKeySequence>
#include <QTest>

#include "IconRendering.h"
#include "MenuFixture.h"
#include "app/MenuBarContentView.h"
#include "app/SymbolIcons.h"
#include "config/AgentIdentity.h"
#include "logging/LogWrapper.h"
#include "os/process/LoginName.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

/// The menu over an AgentFixture's Agent, its commands' window and process effects noted.
struct MenuHarness
{
    // The options go unchanged to the AgentFixture, for example a fingerprint file or scan output.
    explicit MenuHarness(test::AgentFixtureOptions options = {})
        : f(options)
    { }

    // Declared first: members are initialised in declaration order, and the view further down
    // takes references to this fixture's Agent and to the other members.
    test::AgentFixture f;
    LogWrapper logWrapper { LogWrapper::viewLog() };
    // Passed to the view by reference. The view sets it when it opens the window, and tests clear
    // it to act as if the window were closed.
    bool windowVisible = false;
    // The three callbacks below append to this list, so a test can check which window and process
    // actions a command caused.
    QStringList effects;
    SymbolIcons icons;
    // The callbacks record "open" with the window id, "activate", and "terminate" together with
    // the Agent's monitoring state at that moment. That state shows whether the Agent stopped
    // before terminate was asked. Settings read the fixture's defaults file and system config
    // folder, the same files the tests write.
    MenuBarContentView view { *f.agent, logWrapper, windowVisible,
        { [this](const QString &id) { effects << u"open "_s + id; }, [this] { effects << u"activate"_s; },
            [this] { effects << u"terminate, monitoring %1"_s.arg(f.agent->isMonitoring()); } },
        icons,
        Settings(UserDefaults(f.environment.defaultsPath()),
            ManagedConfiguration({ f.environment.systemConfigDir() })) };

    QMenu &menu() const { return *view.menu(); }
    QAction *item(int index) const { return menu().actions().at(index); }

    /// Opens the menu as a click on the tray icon does.
    void open()
    {
        menu().popup(QPoint(0, 0));
        // Key clicks need the menu to be open, so this waits until it is visible.
        QTRY_VERIFY_WITH_TIMEOUT(menu().isVisible(), test::kStateWaitMs);
    }
    // Sends the key with Ctrl to the open menu, the way a user fires an item's shortcut.
    void press(Qt::Key key) { QTest::keyClick(&menu(), key, Qt::ControlModifier); }
};

// Compares 32-pixel renderings, so two icons built apart from the same symbol and tint count as
// equal.
bool sameIcon(const QIcon &a, const QIcon &b)
{
    return test::renderIcon(a, 32) == test::renderIcon(b, 32);
}

} // namespace

class MenuBarContentViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemsBySettings_data()
    {
        QTest::addColumn<QJsonObject>("managed");
        QTest::addColumn<QJsonObject>("defaults");
        QTest::addColumn<QString>("userLine");
        QTest::addColumn<bool>("quit");
        // The user line shows the login name, or "unknown" if none can be found, unless a managed
        // username replaces it.
        const QString login = effectiveLoginName().value_or(u"unknown"_s);
        QTest::newRow("allowQuit absent") << QJsonObject() << QJsonObject() << login << false;
        QTest::newRow("allowQuit false")
            << QJsonObject { { u"allowQuit"_s, false } } << QJsonObject() << login << false;
        // A text is not a switch: the managed value does not count, and the user's is absent.
        QTest::newRow("allowQuit managed as the text true")
            << QJsonObject { { u"allowQuit"_s, u"true"_s } } << QJsonObject() << login << false;
        // Quit shows when either the managed value or the user's own value is the boolean true.
        QTest::newRow("allowQuit managed true")
            << QJsonObject { { u"allowQuit"_s, true } } << QJsonObject() << login << true;
        QTest::newRow("allowQuit the user's true")
            << QJsonObject() << QJsonObject { { u"allowQuit"_s, true } } << login << true;
        // A managed username with "&" and markup appears verbatim in the user line.
        QTest::newRow("username set") << QJsonObject { { u"username"_s, u"R&D <b>Lab</b>"_s } }
                                      << QJsonObject() << u"R&D <b>Lab</b>"_s << false;
    }

    // Read when the menu opens, not when it was built.
    void itemsBySettings()
    {
        QFETCH(QJsonObject, managed);
        QFETCH(QJsonObject, defaults);
        QFETCH(QString, userLine);
        QFETCH(bool, quit);
        MenuHarness h;
        test::addManaged(h.f.environment, managed);
        // Reads what the fixture already stored and adds the row's keys, so existing defaults are
        // kept and not replaced.
        QJsonObject stored = h.f.environment.readDefaults();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            stored.insert(it.key(), it.value());
        h.f.environment.writeDefaults(stored);
        h.open();

        // Quit, when allowed, comes after Refresh and before the version line.
        QStringList expected { userLine, u"Not determined"_s, u"Show window"_s, u"Refresh"_s };
        if (quit)
            expected << u"Quit Ondrel Agent"_s;
        expected << u"Version %1-%2"_s.arg(agentVersion(), agentBuild());
        QCOMPARE(test::shownItems(h.menu()), expected);
        // An "&" in an outside name must not turn into a keyboard mnemonic.
        QVERIFY(QKeySequence::mnemonic(h.item(0)->text()).isEmpty());
        // Status lines are not commands.
        QVERIFY(!h.item(0)->isEnabled() && !h.item(1)->isEnabled() && !h.item(5)->isEnabled());
        QVERIFY(sameIcon(h.item(0)->icon(), h.icons.icon(u"person.fill"_s, SymbolTint::Gray)));
        QCOMPARE(h.item(2)->shortcut(), QKeySequence(u"Ctrl+W"_s));
        QCOMPARE(h.item(3)->shortcut(), QKeySequence(u"Ctrl+R"_s));
        // Quit keeps its shortcut even while it is hidden.
        QCOMPARE(h.item(4)->shortcut(), QKeySequence(u"Ctrl+Q"_s));

        // Pressing Ctrl+Q while Quit is hidden must do nothing. When Quit is allowed, the recorded
        // monitoring value of 0 shows the Agent stopped before terminate ran.
        h.press(Qt::Key_Q);
        QCOMPARE(h.effects, quit ? QStringList { u"terminate, monitoring 0"_s } : QStringList());
    }

    // The location follows the Agent's match while the menu is built, verbatim, and Refresh
    // forgets it.
    void locationLine()
    {
        test::AgentFixtureOptions options;
        // The place name holds "&" and markup to check that it is shown verbatim.
        options.fingerprintFile = test::fileWithPlaceNamed(u"R&D <b>Lab</b>"_s);
        MenuHarness h(options);
        h.f.start();
        // Before any match, the location reads "Not determined" with the crossed-out icon.
        QCOMPARE(test::displayedText(h.item(1)->text()), u"Not determined"_s);
        QVERIFY(sameIcon(h.item(1)->icon(), h.icons.icon(u"location.slash.fill"_s, SymbolTint::Gray)));

        h.f.click();
        h.f.handle(test::AgentFixture::snapshot({ u"10.1.2.3"_s }));
        QCOMPARE(test::displayedText(h.item(1)->text()), u"R&D <b>Lab</b>"_s);
        QVERIFY(QKeySequence::mnemonic(h.item(1)->text()).isEmpty());
        QVERIFY(sameIcon(h.item(1)->icon(), h.icons.icon(u"location.fill"_s, SymbolTint::Gray)));

        h.open();
        // Ctrl+R fires Refresh while the menu is open, and the match is dropped at once.
        h.press(Qt::Key_R);
        QCOMPARE(test::displayedText(h.item(1)->text()), u"Not determined"_s);
    }

    void outsideNamesShowOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("ordinary") << u"Head office, floor 2"_s << u"Head office, floor 2"_s << false;
        QTest::newRow("long but ordinary") << u"Amsterdam HQ, building B, floor 12, east wing"_s
                                           << u"Amsterdam HQ, building B, floor 12, east wing"_s << false;
        // Qt draws what follows a tab in the shortcut column.
        QTest::newRow("tab") << u"R&D\tLab"_s << u"R&D Lab"_s << false;
        // Each control character becomes one space, so "\r\n" becomes two: "Head\noffice\r\n2"
        // reads "Head office  2".
        QTest::newRow("line breaks") << u"Head\noffice\r\n2"_s << u"Head office  2"_s << false;
        // Control characters from other ranges are replaced as well, from U+0001, ESC and DEL to
        // NEL and the Unicode line and paragraph separators.
        QTest::newRow("other control characters")
            << u"a\u0001b\u001bc\u007fd\u0085e\u2028f\u2029g"_s << u"a b c d e f g"_s << false;
        // 16 characters of prefix plus 134 "x" make 150, long enough to be cut.
        const QString longName = u"Regional office "_s + QString(134, u'x');
        QTest::newRow("150 characters") << longName << longName << true;
        // Cut after "&" was doubled, the line could end in a lone "&" that marks a mnemonic.
        QTest::newRow("150 ampersands") << QString(150, u'&') << QString(150, u'&') << true;
    }

    // User and place names come from outside: each shows on its one line, cut off with an
    // ellipsis where it would widen the menu, never read as a mnemonic.
    void outsideNamesShowOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, cutOff);
        test::AgentFixtureOptions options;
        options.fingerprintFile = test::fileWithPlaceNamed(name);
        MenuHarness h(options);
        // The same name is used as the managed username, so both outside lines face the same text.
        test::addManaged(h.f.environment, { { u"username"_s, name } });
        h.f.start();
        h.f.click();
        h.f.handle(test::AgentFixture::snapshot({ u"10.1.2.3"_s }));
        h.open();

        // Checks both the user line and the location line.
        for (const QAction *line : { h.item(0), h.item(1) }) {
            const QString text = line->text();
            QVERIFY2(!text.contains(u'\t'), qPrintable(text));
            QVERIFY(QKeySequence::mnemonic(text).isEmpty());
            const QString displayed = test::displayedText(text);
            if (cutOff) {
                // A cut line ends in an ellipsis (U+2026), and what comes before it must be the
                // start of the full name.
                QVERIFY2(displayed.endsWith(QChar(0x2026)) && shown.startsWith(displayed.chopped(1)),
                    qPrintable(displayed));
                // The cut must still leave more than 20 characters showing.
                QVERIFY(displayed.size() > 20);
            } else {
                QCOMPARE(displayed, shown);
            }
        }
        if (cutOff)
            QVERIFY(h.menu().sizeHint().width() < h.menu().fontMetrics().horizontalAdvance(shown) / 2);
    }

    // Forget the displays, rescan, forget the match, then ask for a snapshot.
    void refreshOrder()
    {
        test::AgentFixtureOptions options;
        // Monitoring on with one scanned display, so Refresh has a display list to clear and a
        // rescan to run.
        options.serialMonitoring = true;
        options.scanOutput = test::displayLine(u"Office"_s, u"D1"_s);
        MenuHarness h(options);
        // The check-in answer turns on serial reporting.
        h.f.platform.setAnswer(
            u"/check-in"_s, { 200, QByteArrayLiteral(R"({"enableDebug":false,"reportSerials":true})") });
        h.f.start();
        QStringList order;
        // Ends the recording before `order` and `h` go: the harness's own teardown still
        // delivers the rescanned displays.
        QObject recording;
        // The recording object is the context of all three connections, so they are cut when it is
        // destroyed, before the locals they capture.
        connect(h.f.agent.get(), &Agent::peripheralsChanged, &recording,
            [&order](const QList<PeripheralInfo> &list) { order << u"peripherals %1"_s.arg(list.size()); });
        connect(&h.f.agent->machineState(), &MachineState::peripheralsSubject, &recording,
            [&order] { order << u"scan"_s; });
        connect(h.f.agent.get(), &Agent::fingerprintChanged, &recording,
            [&order, &h] { order << u"fingerprint, snapshots asked %1"_s.arg(h.f.snapshotRequests()); });
        // Clears earlier records, so the snapshot count starts at zero for Refresh.
        h.f.clearRecords();

        h.open();
        h.press(Qt::Key_R);
        // Refresh first empties the displays (0), then rescans, then drops the match before it
        // asks for any snapshot. The one request follows.
        QCOMPARE(order, (QStringList { u"peripherals 0"_s, u"scan"_s, u"fingerprint, snapshots asked 0"_s }));
        QCOMPARE(h.f.snapshotRequests(), 1);
        // Refresh opens no window and ends nothing.
        QVERIFY(h.effects.isEmpty());
    }

    // Opens the window once; while the flag says it is open, only brings it forward.
    void showWindowFollowsTheFlag()
    {
        MenuHarness h;
        h.open();
        // The window is closed at first, so Ctrl+W opens "mainwindow" and then activates it.
        h.press(Qt::Key_W);
        QCOMPARE(h.effects, (QStringList { u"open mainwindow"_s, u"activate"_s }));
        QVERIFY(h.windowVisible);
        // The flag now says open, so a direct call only activates.
        h.view.showWindow();
        QCOMPARE(h.effects.size(), 3);
        QCOMPARE(h.effects.last(), u"activate"_s);
        h.windowVisible = false; // the window was closed
        h.view.showWindow();
        QCOMPARE(h.effects.mid(3), (QStringList { u"open mainwindow"_s, u"activate"_s }));
    }
};

ONDREL_TEST(MenuBarContentViewTest)
#include "tst_MenuBarContentView.moc"
