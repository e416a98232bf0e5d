// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include "ViewHarness.h"
#include "VisibleTexts.h"
#include "app/views/AgentView.h"
#include "app/views/CopyButton.h"
#include "app/views/TextLabel.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The one stored identifier used by most cases. It sits at index 3 of the view's visible texts,
// after "Identity", "@bookmark" and "Agent ID".
const QString storedId = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// Identity section texts, indices 0 to 7. Only the registration value at index 7 varies.
// settingsAreReadAgainWhenShownAgain reads that index.
QStringList identity(const QString &registered)
{
    return { u"Identity"_s, u"@bookmark"_s, u"Agent ID"_s, storedId, u"copy(Copy agent id)"_s,
        u"@checkmark.seal"_s, u"Registered"_s, registered };
}

// Configuration section texts, indices 8 to 14. The debug value is at 11 and the serial value at
// 14.
QStringList configuration(const QString &debug, const QString &serial)
{
    return { u"Configuration"_s, u"@hammer"_s, u"Debug Logging"_s, debug, u"@number"_s,
        u"Serial # Reporting"_s, serial };
}

// Activity section texts start at index 15. The last check-in value lands at index 18, the index
// that activityFollowsTheStateAndTheClockWhileShown reads.
QStringList activity(const QString &checkin, const QString &check, const QString &sent)
{
    return { u"Activity"_s, u"@flag.checkered"_s, u"Last Check-in"_s, checkin, u"@person.fill.questionmark"_s,
        u"Last Presence Check"_s, check, u"@person.fill.checkmark"_s, u"Last Presence Sent"_s, sent };
}

} // namespace

class AgentViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the defaults file, the managed file (empty means none is written), whether
    // check-in times are recorded, and the full expected text list.
    void texts_data()
    {
        QTest::addColumn<QJsonObject>("defaults");
        QTest::addColumn<QJsonObject>("managed");
        QTest::addColumn<bool>("withDates");
        QTest::addColumn<QStringList>("expected");

        const QJsonObject id { { u"agentID"_s, storedId } };
        // With only an identifier stored, every other setting falls back: registration shows No,
        // both switches Disabled, and all three times Never.
        QTest::newRow("fresh agent: No, Disabled and Never")
            << id << QJsonObject() << false
            << identity(u"[No:gray]"_s) + configuration(u"[Disabled:gray]"_s, u"[Disabled:gray]"_s)
                + activity(u"*Never*"_s, u"*Never*"_s, u"*Never*"_s);

        QJsonObject registered = id;
        registered[u"isRegistered"_s] = true;
        registered[u"debugEnabled"_s] = false;
        registered[u"serialMonitoring"_s] = true;
        // The managed true beats the user's false for debug logging. The times set 95 s and 12 s
        // back read "1 min, 35 sec ago" (95 = 60 + 35) and "12 sec ago". Presence sent is never
        // set, so it stays Never.
        QTest::newRow("registered, debug managed on over the user's off, dates recorded")
            << registered << QJsonObject { { u"debugEnabled"_s, true } } << true
            << identity(u"[Yes:green]"_s) + configuration(u"[Enabled:green]"_s, u"[Enabled:green]"_s)
                + activity(u"1 min, 35 sec ago"_s, u"12 sec ago"_s, u"*Never*"_s);

        QJsonObject managedRegistration = id;
        managedRegistration[u"serialMonitoring"_s] = true;
        // A managed isRegistered of true is ignored and registration still shows No. A managed
        // serialMonitoring of false overrides the user's true.
        QTest::newRow("registration is the user's alone; a managed switch wins")
            << managedRegistration
            << QJsonObject { { u"isRegistered"_s, true }, { u"serialMonitoring"_s, false } } << false
            << identity(u"[No:gray]"_s) + configuration(u"[Disabled:gray]"_s, u"[Disabled:gray]"_s)
                + activity(u"*Never*"_s, u"*Never*"_s, u"*Never*"_s);
    }

    void texts()
    {
        QFETCH(QJsonObject, defaults);
        QFETCH(QJsonObject, managed);
        QFETCH(bool, withDates);
        QFETCH(QStringList, expected);

        ViewHarness harness;
        harness.files.writeDefaults(defaults);
        // An empty managed object means no managed file is written at all, as in the first row.
        if (!managed.isEmpty())
            harness.files.writeManaged(managed);
        if (withDates) {
            // Times are taken from the harness clock, so the "ago" texts come out the same on
            // every run.
            harness.state.setLastCheckin(harness.clock->now().addSecs(-95));
            harness.state.setLastPresenceCheck(harness.clock->now().addSecs(-12));
        }
        // Files and state are prepared before the view is created and shown, so it reads them as
        // it appears.
        const auto view = harness.show(std::make_unique<AgentView>(harness.environment()));

        QCOMPARE(visibleTexts(view.get()), expected);
        QCOMPARE(view->windowTitle(), u"Agent Status"_s);
    }

    // No identifier is written beforehand. Showing the view must create one, store it in the
    // defaults file and display it.
    void missingIdentifierIsCreatedAndShown()
    {
        ViewHarness harness;
        const auto view = harness.show(std::make_unique<AgentView>(harness.environment()));

        const QString stored = harness.files.readDefaults().value(u"agentID"_s).toString();
        // The stored value must have the lowercase 8-4-4-4-12 hexadecimal form.
        QVERIFY(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s)
                    .match(stored)
                    .hasMatch());
        // Index 3 is the identifier's place in the Identity section.
        QCOMPARE(visibleTexts(view.get()).at(3), stored);
    }

    void copyButtonReplacesTheClipboardWithTheIdentifier()
    {
        ViewHarness harness;
        harness.files.writeDefaults({ { u"agentID"_s, storedId } });
        const auto view = harness.show(std::make_unique<AgentView>(harness.environment()));
        // The clipboard is seeded with both HTML and plain text. This shows that the copy replaces
        // all earlier formats, not only the text.
        auto *earlier = new QMimeData;
        earlier->setHtml(u"<b>earlier</b>"_s);
        earlier->setText(u"earlier"_s);
        QApplication::clipboard()->setMimeData(earlier);

        CopyButton *copy = view->findChild<CopyButton *>();
        QVERIFY(copy);
        copy->click();

        const QMimeData *now = QApplication::clipboard()->mimeData();
        QCOMPARE(now->text(), storedId);
        // No earlier HTML part may survive next to the new text.
        QVERIFY(!now->hasHtml());
    }

    void activityFollowsTheStateAndTheClockWhileShown()
    {
        ViewHarness harness;
        harness.files.writeDefaults({ { u"agentID"_s, storedId } });
        const auto view = harness.show(std::make_unique<AgentView>(harness.environment(10ms)));
        // Index 18 is the last check-in value inside the Activity section.
        const auto checkin = [&] { return visibleTexts(view.get()).at(18); };
        QCOMPARE(checkin(), u"*Never*"_s);

        harness.state.setLastCheckin(harness.clock->now().addSecs(-5));
        // A state change shows at once, so a plain compare is enough here.
        QCOMPARE(checkin(), u"5 sec ago"_s);

        // Moving the clock 60 s turns "5 sec ago" into "1 min, 5 sec ago" (65 s). This update
        // arrives later, so the compare retries up to kStateWaitMs.
        harness.clock->advance(60s);
        QTRY_COMPARE_WITH_TIMEOUT(checkin(), u"1 min, 5 sec ago"_s, test::kStateWaitMs);

        // A cleared time goes back to "Never".
        harness.state.setLastCheckin(std::nullopt);
        QCOMPARE(checkin(), u"*Never*"_s);
    }

    void settingsAreReadAgainWhenShownAgain()
    {
        ViewHarness harness;
        harness.files.writeDefaults({ { u"agentID"_s, storedId } });
        const auto view = harness.show(std::make_unique<AgentView>(harness.environment()));
        // Index 7 is the registration value. It starts as No because the file holds only the
        // identifier.
        QCOMPARE(visibleTexts(view.get()).at(7), u"[No:gray]"_s);

        // The new defaults mark the agent registered. Hiding and showing again must make the view
        // read the file anew and show Yes.
        harness.files.writeDefaults({ { u"agentID"_s, storedId }, { u"isRegistered"_s, true } });
        view->hide();
        view->show();
        QCOMPARE(visibleTexts(view.get()).at(7), u"[Yes:green]"_s);
    }
};

ONDREL_TEST(AgentViewTest)
#include "tst_AgentView.moc"
