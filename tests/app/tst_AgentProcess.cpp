// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "CloseX11Window.h"
#include "app/AgentProcess.h"
#include "os/log/SystemLogHandler.h"
#include "platform/OndrelClientCore.h"
#include "support/CrashReportCollector.h"
#include "support/FloodServer.h"
#include "support/NetworkNamespace.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

/// The agent program, run in a folder of its own; its log comes on standard error.
struct AgentChild
{
    QTemporaryDir root;
    QProcess process;
    QByteArray log;

    QString path(const QString &relative) const { return root.filePath(relative); }

    /// The XDG folders inside `root`; a headless platform, the test session's bus.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : { "config", "data", "cache", "state", "etc-xdg", "share" })
            QDir().mkpath(path(QString::fromLatin1(folder)));
        environment.insert(u"HOME"_s, root.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        environment.insert(u"XDG_STATE_HOME"_s, path(u"state"_s));
        environment.insert(u"XDG_CONFIG_DIRS"_s, path(u"etc-xdg"_s));
        // The user's session: one agent in it.
        QDir().mkpath(path(u"runtime"_s));
        QFile::setPermissions(
            path(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        return environment;
    }

    void start(const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ONDREL_AGENT_PROGRAM));
        QVERIFY(process.waitForStarted());
    }

    /// The organisation's settings: the platform at `endpoint`, a registration key.
    void manage(const QUrl &endpoint) const
    {
        QDir().mkpath(path(u"etc-xdg/ondrel-agent"_s));
        QFile file(path(u"etc-xdg/ondrel-agent/managed.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QJsonObject settings { { u"agentEndpoint"_s, endpoint.toString() },
            { u"registrationKey"_s, u"key-1"_s } };
        file.write(QJsonDocument(settings).toJson());
    }

    /// The largest resident size the program had so far, in bytes (VmHWM); none when unknown.
    std::optional<qint64> peakMemory() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
        }
        return std::nullopt;
    }

    /// Waits (at most 60 s) for a log line that contains `text`.
    bool waitForLine(const QByteArray &text)
    {
        QDeadlineTimer deadline(60'000);
        while (!log.contains(text) && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
            log += process.readAllStandardOutput();
        }
        return log.contains(text);
    }

    /// Waits (at most 60 s) for the program to end by itself.
    bool waitForEnd()
    {
        const bool finished = process.waitForFinished(60'000);
        log += process.readAllStandardOutput();
        return finished;
    }

    /// Sends the signal and waits for the end.
    void endWith(int signalNumber)
    {
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
        const bool finished = process.waitForFinished(30'000);
        if (!finished)
            process.kill();
        QVERIFY(finished);
        log += process.readAllStandardOutput();
    }

    ~AgentChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30'000);
        }
    }
};

/// Rounds of an X server ending under the agent: its crash on the way out came once in about
/// 50 ends, so every run tries a few.
constexpr int kXServerEndRounds = 5;

/// Peak memory of an agent whose registration is answered without end. AddressSanitizer's
/// shadow memory and quarantine add their own share; an unbounded read grows to gigabytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kFloodedAgentPeakMemory = 400'000'000;
#else
constexpr qint64 kFloodedAgentPeakMemory = 100'000'000;
#endif

/// The font files and font caches that process `pid` has mapped: what loading fonts leaves.
QStringList mappedFonts(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return { maps.errorString() };
    QStringList fonts;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
        const bool font = path.contains(u"/fontconfig/"_s) || path.contains(u"/fonts/"_s);
        if (font && !fonts.contains(path))
            fonts << path;
    }
    return fonts;
}

/// Pixels inside `area` that differ between the two screenshots.
int changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    }
    return count;
}

} // namespace

class AgentProcessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (SystemLogHandler::journalAvailable())
            QSKIP("the agent's log goes to the journal here, not to standard error");
    }

    void aStartedAgentEndsAtOnceWithStatusZero_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aStartedAgentEndsAtOnceWithStatusZero()
    {
        QFETCH(int, signalNumber);
        // The agent's own look-ups (the public address) stay inside.
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        AgentChild child;
        child.start(child.environment());
        QVERIFY2(child.waitForLine("Login item is enabled."), child.log.constData());
        QVERIFY(QFile::exists(child.path(u"config/autostart/app.ondrel.ondrelagent.desktop"_s)));

        child.endWith(signalNumber);
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);
    }

    // No bus, no display, no icon theme, nowhere to write: it says so and keeps running.
    void startsWithoutItsSurroundings()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        AgentChild child;
        QProcessEnvironment environment = child.environment();
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.remove(u"XDG_RUNTIME_DIR"_s); // the guard's other place is blocked below
        environment.insert(u"XDG_DATA_DIRS"_s, child.path(u"share"_s)); // no icon theme there
        for (const QString &blocked : { u"config/autostart"_s, u"data/ondrel-agent"_s }) {
            QFile file(child.path(blocked));
            QVERIFY(file.open(QIODevice::WriteOnly)); // a file where a folder should be
        }
        child.start(environment);

        QVERIFY2(child.waitForLine("Login item is disabled."), child.log.constData());
        QVERIFY2(child.log.contains("Running without a display: no tray icon and no windows"),
            child.log.constData());
        QVERIFY2(child.log.contains("Failed to register login item: Cannot create the folder"),
            child.log.constData());
        QVERIFY2(child.log.contains("Cannot make sure that only one Ondrel Agent runs in this session"),
            child.log.constData());
        // Headless: no window stands in for the tray, and no tray is looked for.
        QVERIFY2(!child.log.contains("No system tray is available"), child.log.constData());
        QTest::qWait(200);
        QCOMPARE(child.process.state(), QProcess::Running);
        child.endWith(SIGTERM);
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);
    }

    void onX11WithAndWithoutTray_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::newRow("a tray host: the icon, no window") << true;
        QTest::newRow("no tray: the status window in its place") << false;
    }

    // The program on a private X server: with a tray host its icon docks and no window opens;
    // without one the status window opens at launch.
    void onX11WithAndWithoutTray()
    {
        QFETCH(bool, trayHost);
        ONDREL_START_XVFB(
            xvfb, trayHost ? test::XvfbSession::TrayHost::Trayer : test::XvfbSession::TrayHost::Absent);
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        // The tray host docks along the top right; without a window manager a window opens
        // at the top left.
        const QRect panel(xvfb.screenSize().width() - 160, 0, 160, 32);
        const QRect windowArea(0, 40, 400, 300);
        const QImage before = xvfb.screenshot();
        AgentChild child;
        child.start(xvfb.environment(child.environment()));
        QVERIFY2(child.waitForLine("Login item is enabled."), child.log.constData());

        if (trayHost) {
            QTRY_VERIFY_WITH_TIMEOUT(
                changedPixels(before, xvfb.screenshot(), panel) > 100, test::kStateWaitMs);
            QCOMPARE(changedPixels(before, xvfb.screenshot(), windowArea), 0);
            QVERIFY2(!child.log.contains("No system tray"), child.log.constData());
            // Nothing shows text yet: the fonts are not loaded (they cost megabytes).
            const QStringList fonts = mappedFonts(child.process.processId());
            QVERIFY2(fonts.isEmpty(), qPrintable(fonts.join(u", "_s)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                changedPixels(before, xvfb.screenshot(), windowArea) > 10'000, test::kStateWaitMs);
            QVERIFY2(child.log.contains("No system tray is available"), child.log.constData());
        }
        child.endWith(SIGTERM);
        QCOMPARE(child.process.exitCode(), 0);
    }

    // One agent per user session: a second start asks the running one to show its window and
    // ends with status 0 before it makes an Agent (no launch, no registration of its own).
    void aSecondStartWithoutDisplayEnds()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        AgentChild first;
        first.start(first.environment());
        QVERIFY2(first.waitForLine("Login item is enabled."), first.log.constData());

        AgentChild second;
        second.start(first.environment());
        QVERIFY2(second.waitForEnd(), second.log.constData());
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(
            second.log.contains("Ondrel Agent already runs in this session: asked it to show its window"),
            second.log.constData());
        QVERIFY2(!second.log.contains("Login item"), second.log.constData());
        QVERIFY2(
            first.waitForLine("Asked to show the status window: running without a display, there is none"),
            first.log.constData());
        QCOMPARE(first.process.state(), QProcess::Running);
        first.endWith(SIGTERM);
        QCOMPARE(first.process.exitCode(), 0);
    }

    // A stopped agent still takes the connection (the socket's backlog), but it cannot answer:
    // the second start must not claim it asked. It waits one peer time-out (2 s) for the answer.
    void aSecondStartAgainstAStoppedAgentEnds()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        AgentChild first;
        first.start(first.environment());
        QVERIFY2(first.waitForLine("Login item is enabled."), first.log.constData());
        const auto pid = static_cast<pid_t>(first.process.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);

        AgentChild second;
        second.start(first.environment());
        const bool ended = second.waitForEnd();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY2(ended, second.log.constData());
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.log.contains("Ondrel Agent already runs in this session and did not answer"),
            second.log.constData());
        QVERIFY2(!second.log.contains("asked it to show its window"), second.log.constData());
        first.endWith(SIGTERM);
        QCOMPARE(first.process.exitCode(), 0);
    }

    // Without a tray, closing the window left no way back: a second start brings it back.
    void aSecondStartOnX11OpensTheFirstsWindow()
    {
        ONDREL_START_XVFB(xvfb, test::XvfbSession::TrayHost::Absent);
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        const QRect windowArea(0, 40, 400, 300);
        const QImage before = xvfb.screenshot();
        AgentChild first;
        const QProcessEnvironment environment = xvfb.environment(first.environment());
        first.start(environment);
        QVERIFY2(first.waitForLine("Login item is enabled."), first.log.constData());
        QTRY_VERIFY_WITH_TIMEOUT(
            changedPixels(before, xvfb.screenshot(), windowArea) > 10'000, test::kStateWaitMs);
        QVERIFY(test::closeX11Window(xvfb.displayName(), u"Ondrel Agent"_s));
        QTRY_COMPARE_WITH_TIMEOUT(
            changedPixels(before, xvfb.screenshot(), windowArea), 0, test::kStateWaitMs);

        AgentChild second;
        second.start(environment);
        QVERIFY2(second.waitForEnd(), second.log.constData());
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            changedPixels(before, xvfb.screenshot(), windowArea) > 10'000, test::kStateWaitMs);
        QCOMPARE(first.process.state(), QProcess::Running);
        first.endWith(SIGTERM);
        QCOMPARE(first.process.exitCode(), 0);
    }

    // The answer comes as fast as loopback carries it: the cap holds the agent's memory, and
    // the agent closes that connection and runs on.
    void endlessRegistrationAnswerAtFullSpeed()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        test::FloodServer platform(test::FloodServer::Kind::chunkedBody);
        AgentChild child;
        child.manage(platform.url());
        QProcessEnvironment environment = child.environment();
        environment.insert(QString::fromLatin1(HttpCrashReporter::endpointVariable), QString());
        child.start(environment);

        QTRY_VERIFY_WITH_TIMEOUT(platform.closedByClient() >= 1, test::kStateWaitMs);
        QCOMPARE(child.process.state(), QProcess::Running);
        const std::optional<qint64> peak = child.peakMemory();
        QVERIFY(peak);
        QCOMPARE_LE(*peak, kFloodedAgentPeakMemory);
        child.endWith(SIGTERM);
        QCOMPARE(child.process.exitCode(), 0);
    }

    // A header line without end fails the registration at the header bound, while it still
    // streams; the crash report of the failed registration goes out all the same.
    void crashReportOfAStuckRegistrationGoesOut()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        test::FloodServer platform(test::FloodServer::Kind::endlessHeader);
        test::CrashReportCollector collector;
        AgentChild child;
        child.manage(platform.url());
        QProcessEnvironment environment = child.environment();
        environment.insert(
            QString::fromLatin1(HttpCrashReporter::endpointVariable), collector.endpoint().toString());
        child.start(environment);

        const auto reported = [&collector] {
            for (const QJsonObject &event : collector.events()) {
                if (event.value(u"message"_s).toString() == u"Failed to register agent")
                    return true;
            }
            return false;
        };
        // Generous: a registration that ended only at the platform calls' own time-out, which
        // the program does not let a test shorten, would still pass here.
        QTRY_VERIFY_WITH_TIMEOUT(reported(), int(kPlatformRequestTimeout.count()) + test::kStateWaitMs);
        QCOMPARE(child.process.state(), QProcess::Running);
        child.endWith(SIGTERM);
        QCOMPARE(child.process.exitCode(), 0);
    }

    void theXServerEndingUnderTheAgent_data()
    {
        QTest::addColumn<QByteArray>("moment"); // the agent's line after which the server ends
        QTest::addColumn<bool>("trayHost");
        QTest::newRow("before the first window")
            << QByteArray("Sending interface change because of startup") << false;
        // The key pair is made on a worker thread right after this line.
        QTest::newRow("during start") << QByteArray("Crash reporting is off") << false;
        QTest::newRow("running, in the tray") << QByteArray("Login item is enabled.") << true;
        QTest::newRow("window open") << QByteArray("Login item is enabled.") << false;
    }

    // The X server ends under the agent (a crash, a logout): Qt's X11 platform calls exit(),
    // and so does Xlib, which destroyed static objects under live worker threads (key
    // generation) and now and then crashed. The agent ends as on a termination request:
    // status 0, one line, no crash record to send and none begun.
    void theXServerEndingUnderTheAgent()
    {
        QFETCH(QByteArray, moment);
        QFETCH(bool, trayHost);
        ONDREL_ENTER_NETWORK_NAMESPACE(network);
        for (int round = 0; round < kXServerEndRounds; ++round) {
            ONDREL_START_XVFB(
                xvfb, trayHost ? test::XvfbSession::TrayHost::Trayer : test::XvfbSession::TrayHost::Absent);
            AgentChild child;
            QProcessEnvironment environment = xvfb.environment(child.environment());
            environment.insert(u"ONDREL_CRASH_REPORT_URL"_s, QString());
            child.start(environment);
            QVERIFY2(child.waitForLine(moment), child.log.constData());

            xvfb.kill();
            QVERIFY2(child.waitForEnd(), child.log.constData());
            QVERIFY2(child.process.exitStatus() == QProcess::NormalExit && child.process.exitCode() == 0,
                qPrintable(u"round %1: %2"_s.arg(round).arg(QString::fromUtf8(child.log))));
            QCOMPARE(child.log.count("The connection to the X server broke: Ondrel Agent ends"), 1);
            const QDir records(child.path(u"data/ondrel-agent/crash-reports"_s));
            QCOMPARE(records.entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    void platformFallback_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("no display at all") << QStringList() << QByteArray("offscreen");
        QTest::newRow("X11: offscreen when the server is gone")
            << QStringList { u"DISPLAY"_s } << QByteArray("xcb;offscreen");
        QTest::newRow("Wayland: Qt's own choice")
            << QStringList { u"WAYLAND_DISPLAY"_s, u"DISPLAY"_s } << QByteArray();
        QTest::newRow("the user's choice") << QStringList { u"QT_QPA_PLATFORM"_s } << QByteArray();
    }

    void platformFallback()
    {
        QFETCH(QStringList, variables);
        QFETCH(QByteArray, platform);
        const auto lookup = [&variables](const char *name) -> std::optional<QByteArray> {
            if (variables.contains(QString::fromLatin1(name)))
                return QByteArray("set");
            return std::nullopt;
        };
        QCOMPARE(AgentProcess::platformFallback(lookup).value_or(QByteArray()), platform);
    }
};

ONDREL_TEST(AgentProcessTest)
#include "tst_AgentProcess.moc"
