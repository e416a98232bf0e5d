// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>

#include "app/AppDelegate.h"
#include "config/AgentIdentity.h"
#include "os/crash/CrashReporterOptions.h"
#include "os/desktop/LoginItemError.h"
#include "platform/KeyManager.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/RecordingCrashReporter.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/agent/FakeMachineInfo.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// How the fake key services behave. Generated: look-up finds nothing, so generation runs. Found:
// look-up returns a pair and generation is skipped. LookupFails and GenerationFails: the named
// step throws.
enum class KeyOutcome { Generated, Found, LookupFails, GenerationFails };

} // namespace

// Registered so both enums can be QTest data columns.
Q_DECLARE_METATYPE(KeyOutcome)
Q_DECLARE_METATYPE(ondrel::LoginItem::Status)

namespace {

/// The launch sequence's partners, each noting its calls in `calls`.
struct LaunchFixture
{
    // Captures the delegate's log lines, which lines() filters.
    test::LogCapture log;
    test::RecordingCrashReporter reporter;
    // Shared with the FakeMachineInfo made in services(), so a serial set on it before launch() is
    // what the delegate reads.
    std::shared_ptr<test::FakeMachineInfo::State> machine = std::make_shared<test::FakeMachineInfo::State>();
    // Each fake partner appends to this list in call order, so tests can compare the whole launch
    // sequence.
    QStringList calls;
    KeyOutcome keys = KeyOutcome::Generated;
    std::optional<QString> registrationFailure;
    LoginItem::Status loginStatus = LoginItem::Status::Enabled;
    QString bundleIdentifier = u"app.ondrel.ondrelagent"_s;

    AppDelegate::Services services()
    {
        AppDelegate::Services services;
        services.crashReporter = &reporter;
        services.bundleIdentifier = bundleIdentifier;
        services.machineInfo = std::make_shared<test::FakeMachineInfo>(machine);
        // The look-up first records the reporter's start count and tag count. "reporter started 1,
        // tags 5" shows the reporter was started and tagged before any key work.
        services.loadKeyPair = [this](const QString &tag) -> std::optional<KeyPair> {
            calls << u"reporter started %1, tags %2"_s.arg(reporter.startCount()).arg(reporter.tags().size());
            calls << u"look up key "_s + tag;
            // The status -25300 is expected back in the log as "keyDataRetrievalError(status
            // -25300)".
            if (keys == KeyOutcome::LookupFails)
                throw KeyManagerError::keyDataRetrievalError(-25300);
            if (keys == KeyOutcome::Found)
                return KeyManager::generateKeyPair(tag);
            // An empty result is what sends the delegate on to generation in the default Generated
            // case.
            return std::nullopt;
        };
        services.generateKeyPair = [this](QString tag) -> QCoro::Task<KeyPair> {
            calls << u"generate key "_s + tag;
            if (keys == KeyOutcome::GenerationFails)
                throw KeyManagerError::keyGenerationError(u"no entropy"_s);
            return KeyManager::generateKeyPairInBackground(tag);
        };
        // The first function registers the login item and may throw LoginItemError; the second
        // reports its status. The launch calls them in that order.
        services.loginItem = {
            [this] {
                calls << u"register login item"_s;
                if (registrationFailure)
                    throw LoginItemError(*registrationFailure);
            },
            [this] {
                calls << u"login item status"_s;
                return loginStatus;
            },
        };
        return services;
    }

    void launch()
    {
        AppDelegate delegate(services());
        // Runs the launch coroutine to completion. Every case expects it to finish without error,
        // failing keys or login items included, because those failures are only logged.
        const auto outcome = test::awaitTask(delegate.runLaunchSequence());
        QVERIFY(outcome->finished);
        QVERIFY(!outcome->error);
    }

    /// The delegate's lines, "I " or "E " before each.
    QStringList lines() const
    {
        QStringList result;
        for (const test::LogCapture::Line &line : log.lines()) {
            // Keeps only the delegate's category. Critical messages get "E " and every other type
            // gets "I ".
            if (line.category == u"app.ondrel.OndrelAgent/AppDelegate")
                result << (line.type == QtCriticalMsg ? u"E "_s : u"I "_s) + line.message;
        }
        return result;
    }
};

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reporter first with its options and tags, then the key pair, then the login item.
    void launchOrderAndOptions()
    {
        LaunchFixture f;
        f.machine->serialNumber = u"C02XK1"_s;
        f.launch();

        // Expected order: reporter, key look-up, generation (look-up found nothing), login
        // registration, then its status.
        QCOMPARE(f.calls,
            (QStringList { u"reporter started 1, tags 5"_s, u"look up key app.ondrel.ondrelagent"_s,
                u"generate key app.ondrel.ondrelagent"_s, u"register login item"_s,
                u"login item status"_s }));
        QCOMPARE(f.reporter.options().endpoint, CrashReporterOptions::buildEndpoint());
        QCOMPARE(f.reporter.options().environment, u"production"_s);
        QCOMPARE(f.reporter.options().tracesSampleRate, 0.1);
        QCOMPARE(f.lines(),
            (QStringList { u"I Login item registered successfully."_s, u"I Login item is enabled."_s }));
    }

    // An unreadable serial is tagged "unknown". An empty bundle identifier falls back to
    // "app.ondrel.OndrelAgent" for both the tag and the key tag.
    void tags_data()
    {
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<std::optional<QString>>("serial");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedSerial");
        QTest::newRow("serial readable") << u"app.ondrel.ondrelagent"_s << std::optional(u"C02XK1"_s)
                                         << u"app.ondrel.ondrelagent"_s << u"C02XK1"_s;
        // The usual case for a user who is not root.
        QTest::newRow("serial not readable") << u"app.ondrel.ondrelagent"_s << std::optional<QString>()
                                             << u"app.ondrel.ondrelagent"_s << u"unknown"_s;
        QTest::newRow("no identifier")
            << QString() << std::optional(u"C02XK1"_s) << u"app.ondrel.OndrelAgent"_s << u"C02XK1"_s;
    }

    void tags()
    {
        QFETCH(QString, bundleIdentifier);
        QFETCH(std::optional<QString>, serial);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedSerial);
        LaunchFixture f;
        f.bundleIdentifier = bundleIdentifier;
        f.machine->serialNumber = serial;
        f.launch();

        const CrashReporterScope::Tags expected { { u"bundleID"_s, expectedId },
            { u"appName"_s, u"OndrelAgent"_s }, { u"version"_s, agentVersion() },
            { u"build"_s, agentBuild() }, { u"serial_number"_s, expectedSerial } };
        QCOMPARE(f.reporter.tags(), expected);
        // The key is looked up under the same identifier that the reporter was tagged with, the
        // fallback included.
        QVERIFY(f.calls.contains(u"look up key "_s + expectedId));
    }

    // Each row pairs a key outcome with the key calls it should cause and the error lines logged
    // before the login item lines.
    void keyPair_data()
    {
        QTest::addColumn<KeyOutcome>("keys");
        QTest::addColumn<QStringList>("keyCalls");
        QTest::addColumn<QStringList>("errorLines");
        const QString lookUp = u"look up key app.ondrel.ondrelagent"_s;
        const QString generate = u"generate key app.ondrel.ondrelagent"_s;
        // A found pair logs nothing and generates nothing.
        QTest::newRow("found: nothing generated")
            << KeyOutcome::Found << QStringList { lookUp } << QStringList();
        // A failed look-up stops key work without generating.
        QTest::newRow("look-up fails")
            << KeyOutcome::LookupFails << QStringList { lookUp }
            << QStringList {
                   u"E Failed to fetch or generate key pair: keyDataRetrievalError(status -25300)"_s
               };
        QTest::newRow("generation fails")
            << KeyOutcome::GenerationFails << QStringList { lookUp, generate }
            << QStringList { u"E Failed to fetch or generate key pair: keyGenerationError(no entropy)"_s };
    }

    // A failing key pair is written down and the launch goes on to the login item.
    void keyPair()
    {
        QFETCH(KeyOutcome, keys);
        QFETCH(QStringList, keyCalls);
        QFETCH(QStringList, errorLines);
        LaunchFixture f;
        f.keys = keys;
        f.launch();

        // Drops the reporter-state entry that the look-up records first, so only key and login
        // calls are compared.
        f.calls.removeFirst(); // the reporter's state
        // Whatever the key outcome, the login item is still registered and queried afterwards.
        QCOMPARE(f.calls, keyCalls + QStringList({ u"register login item"_s, u"login item status"_s }));
        QCOMPARE(f.lines(),
            errorLines
                + QStringList({ u"I Login item registered successfully."_s, u"I Login item is enabled."_s }));
    }

    // Any status other than Enabled logs the same "disabled" error line.
    void loginItem_data()
    {
        QTest::addColumn<std::optional<QString>>("registrationFailure");
        QTest::addColumn<LoginItem::Status>("status");
        QTest::addColumn<QStringList>("lines");
        const QString registered = u"I Login item registered successfully."_s;
        const QString disabled = u"E Login item is disabled."_s;
        QTest::newRow("enabled") << std::optional<QString>() << LoginItem::Status::Enabled
                                 << QStringList { registered, u"I Login item is enabled."_s };
        QTest::newRow("requires approval") << std::optional<QString>() << LoginItem::Status::RequiresApproval
                                           << QStringList { registered, disabled };
        QTest::newRow("not registered") << std::optional<QString>() << LoginItem::Status::NotRegistered
                                        << QStringList { registered, disabled };
        QTest::newRow("not found") << std::optional<QString>() << LoginItem::Status::NotFound
                                   << QStringList { registered, disabled };
        // A registration error is logged with its message. The status is still read and logged
        // after it.
        QTest::newRow("registration fails, status still read")
            << std::optional(u"Cannot create the folder /home/u/.config/autostart"_s)
            << LoginItem::Status::NotRegistered
            << QStringList {
                   u"E Failed to register login item: Cannot create the folder /home/u/.config/autostart"_s,
                   disabled
               };
    }

    void loginItem()
    {
        QFETCH(std::optional<QString>, registrationFailure);
        QFETCH(LoginItem::Status, status);
        QFETCH(QStringList, lines);
        LaunchFixture f;
        f.registrationFailure = registrationFailure;
        f.loginStatus = status;
        f.launch();
        QCOMPARE(f.lines(), lines);
    }

    // Calling applicationDidFinishLaunching twice must run the sequence once. Because the launch
    // finishes asynchronously, the signal count is awaited before the reporter and login counts
    // are checked.
    void launchesOnce()
    {
        LaunchFixture f;
        AppDelegate delegate(f.services());
        QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
        delegate.applicationDidFinishLaunching();
        delegate.applicationDidFinishLaunching();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, test::kStateWaitMs);
        QCOMPARE(f.reporter.startCount(), 1);
        QCOMPARE(f.calls.count(u"register login item"_s), 1);
    }
};

ONDREL_TEST(AppDelegateTest)
#include "tst_AppDelegate.moc"
