// SPDX-License-Identifier: MIT
#include <QDBusConnection>
#include <QTabWidget>
#include <QTest>

#include "VisibleTexts.h"
#include "app/views/AgentViewState.h"
#include "app/views/StatusPage.h"
#include "app/views/StatusWindow.h"
#include "support/TestRegistry.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class AgentViewStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theWindowFollowsTheRunningAgent()
    {
        AgentFixtureOptions options;
        options.fingerprintFile = fingerprintFileJson(7, { { u"hq"_s, u"10.1.0.0/16"_s } });
        AgentFixture fixture(options);
        // The model is set before start. With it, the Machine tab's symbol is expected to be
        // "macmini".
        fixture.machineInfo->model = u"NUC 13 mini"_s;
        fixture.start();

        const SymbolIcons icons;
        // No name service answers here, so the name comes from the host name.
        AgentViewState state(*fixture.agent,
            ComputerName(QDBusConnection::sessionBus(), u"org.ondrel.test.NoSuchService"_s, 1s));
        // The window shares the fixture's settings and clock, so its tabs read the same data as
        // the running agent.
        StatusWindow window(
            { .state = state, .icons = icons, .settings = fixture.settings, .clock = fixture.clock });
        // The tall size lets each tab lay out all of its contents before its texts are read.
        window.resize(640, 2000);
        window.show();
        // Selects the tab first, so the texts read are those of the page that is now current.
        const auto tab = [&](int index) {
            window.tabs()->setCurrentIndex(index);
            return visibleTexts(window.tabs()->currentWidget());
        };

        QCOMPARE(qobject_cast<StatusPage *>(window.tabs()->widget(1))->symbol(), u"macmini"_s);
        // Tab 4 shows the file's version, and tab 3 has no network data before any snapshot.
        QVERIFY(tab(4).contains(u"Fingerprint file version: 7"_s));
        QVERIFY(tab(3).contains(u"No network information available"_s));

        fixture.click(); // presence is decided only after the user was active today
        fixture.handle(AgentFixture::snapshot({ u"10.1.2.3"_s }));
        QVERIFY(tab(3).contains(u"10.1.2.3"_s));
        const QStringList machine = tab(1);
        QVERIFY(machine.contains(u"Place hq"_s));
        QVERIFY(machine.contains(u"MACHINE-1"_s));
        QVERIFY(tab(0).contains(u"now"_s)); // the presence check just made

        // Refresh forgets the match while the Machine tab is shown.
        window.tabs()->setCurrentIndex(1);
        // Refreshing while the Machine tab is current must clear the shown match at once.
        fixture.agent->refresh();
        QVERIFY(visibleTexts(window.tabs()->currentWidget()).contains(u"Not determined"_s));
    }
};

ONDREL_TEST(AgentViewStateTest)
#include "tst_AgentViewState.moc"
