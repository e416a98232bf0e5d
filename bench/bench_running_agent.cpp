// SPDX-License-Identifier: MIT
// Measures the agent program as it runs, against the demo platform, all inside a network
// namespace of its own (loopback plus one veth pair; nothing else is reachable):
//  - CPU time and wake-ups over an idle stretch after start (nothing should poll),
//  - resident memory after start with the status window closed (a tray host on the
//    display) and open (no tray: the window opens at launch),
//  - the time from an address added to the veth to the presence report at the double.
// A first, unmeasured start registers the agent; the measured starts find it registered.
// Needs root (the namespace) and a keychain; run it inside the test session:
//   scripts/with-test-session build-bench/bench/bench_running_agent [--idle-seconds N]
//       [--fingerprints N] [--screenshots folder] [--keep]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "DemoPlatform.h"
#include "ProcessFigures.h"
#include "RunningAgent.h"
#include "support/NetworkNamespace.h"
#include "support/PlatformDouble.h"
#include "support/XvfbSession.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// The demo platform's one location, here on the veth's range.
const QString kOfficeId = u"demo-office"_s;
const QString kOfficeRange = u"10.200.0.0/24"_s;
const QString kOfficeAddress = u"10.200.0.1/24"_s;
// Not a platform call: the double only records what the crash reporter posts there.
const QString kCrashReports = u"/crash-reports"_s;
const QString kVeth = u"ondrel-bench0"_s;
const QString kVethPeer = u"ondrel-bench1"_s;

constexpr int kStartTimeoutMs = 120'000;
// Settled: the check-in went out and the double heard nothing more for this long.
constexpr int kQuietMs = 3'000;
constexpr int kReportTimeoutMs = 30'000;
constexpr int kClickSettleMs = 1'000;
// Settled: the agent used less than this CPU time over one such stretch.
constexpr int kCpuSettleMs = 1'000;
constexpr double kSettledCpuSeconds = 0.05;
// Two /16 ranges of places; the cap on the file's size comes first.
constexpr int kMaxFingerprints = 131'072;

QByteArray firstLine(const QString &path, const QByteArray &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return {};
}

void printMachine()
{
    QFile version(u"/etc/debian_version"_s);
    const QByteArray debian = version.open(QIODevice::ReadOnly) ? version.readAll().trimmed() : "?";
    QFile load(u"/proc/loadavg"_s);
    const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : "?";
    const double memoryGiB
        = firstLine(u"/proc/meminfo"_s, "MemTotal").split(' ').value(0).toDouble() / 1024 / 1024;
    std::printf("machine: %ld CPUs, %s, %.1f GiB RAM, Debian %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
        firstLine(u"/proc/cpuinfo"_s, "model name").constData(), memoryGiB, debian.constData());
    std::printf("load average at start: %s\n", loadAverage.constData());
}

/// Seconds since the platform's reference date (2001-01-01 UTC), as its check-in answers carry them.
qint64 referenceSeconds(const QDateTime &when)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(when);
}

QList<test::PlaceRange> places(int count)
{
    QList<test::PlaceRange> places;
    for (int i = 0; i + 1 < count; ++i)
        places.append({ u"elsewhere-"_s + QString::number(i),
            u"172.%1.%2.%3/32"_s.arg(16 + i / 65536).arg(i / 256 % 256).arg(i % 256) });
    places.append({ kOfficeId, kOfficeRange });
    return places;
}

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) / 1024.0;
}

class AgentBench
{
public:
    AgentBench(test::NetworkNamespace &network, const QString &program, QString screenshots, bool keep)
        : m_network(network)
        , m_agent(program)
        , m_screenshots(std::move(screenshots))
    {
        if (keep)
            m_agent.keepFolder();
        QObject::connect(
            &m_demo, &demo::DemoPlatform::called, [this](const test::PlatformDouble::Call &call) {
                m_calls.append(call);
                heard();
            });
    }

    /// `fingerprints` places in the file: the office last, the others on ranges no address takes.
    bool prepare(int fingerprints)
    {
        if (!m_demo.isListening() || !m_agent.isValid())
            return fail("no platform double or no scratch folder");
        if (!m_network.run(u"ip"_s,
                { u"link"_s, u"add"_s, kVeth, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, kVethPeer }))
            return fail("cannot add the veth pair");
        if (fingerprints > 1) {
            const QByteArray file = test::fingerprintFileJson(1, places(fingerprints));
            std::printf("fingerprint file: %.1f MiB\n\n", double(file.size()) / 1024 / 1024);
            m_demo.platform().setFingerprintFile(file, QByteArrayLiteral("\"bench-1\""));
        }
        // The demo turns debug logging on; measured is the default, off, as deployed.
        const QJsonObject checkin { { u"enableDebug"_s, false }, { u"reportSerials"_s, false },
            { u"fingerprintFileUrl"_s, m_demo.platform().fingerprintFileUrl().toString() },
            { u"urlExpiresAt"_s, referenceSeconds(QDateTime::currentDateTimeUtc().addDays(30)) } };
        m_demo.platform().setAnswer(
            u"/check-in"_s, { 200, QJsonDocument(checkin).toJson(QJsonDocument::Compact) });
        QJsonObject settings = m_demo.managedSettings();
        settings.insert(u"debugEnabled"_s, false);
        return m_agent.writeManagedSettings(settings) || fail("cannot write the managed settings");
    }

    /// The first start: registration, check-in and the fingerprint file's download.
    bool registerAgent()
    {
        QProcessEnvironment environment = baseEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        if (!startSettled(environment, u"register"_s))
            return false;
        // The only start that downloads the file; the later ones read the disk copy.
        printMemory("first start, file downloaded (no display)", ProcessFigures(m_agent.pid()));
        m_agent.stop();
        if (calls(u"/complete-registration"_s) == 0)
            return fail("the agent did not register");
        if (calls(m_demo.platform().fingerprintFileUrl().path()) == 0)
            return fail("the agent did not download the fingerprint file");
        std::printf("registered (log: %s)\n\n", qPrintable(m_agent.logPath()));
        return true;
    }

    /// Window closed: a tray host on the display. Memory, then idle, then a network change.
    bool measureWithTray(int idleSeconds)
    {
        test::XvfbSession display(test::XvfbSession::TrayHost::Trayer);
        if (!display.isRunning())
            return fail(qPrintable(u"no X server with a tray: "_s + display.skipReason() + display.error()));
        if (!startSettled(display.environment(baseEnvironment()), u"tray"_s))
            return false;
        const ProcessFigures figures(m_agent.pid());
        saveScreen(display, u"tray"_s);
        printMemory("status window closed (tray icon)", figures);
        if (!measureIdle(figures, idleSeconds))
            return false;
        const bool measured = measureNetworkChange(display);
        m_agent.stop();
        return measured;
    }

    /// Window open: no tray host, so the window opens at launch.
    bool measureWithoutTray()
    {
        test::XvfbSession display(test::XvfbSession::TrayHost::Absent);
        if (!display.isRunning())
            return fail(qPrintable(u"no X server: "_s + display.skipReason() + display.error()));
        if (!startSettled(display.environment(baseEnvironment()), u"window"_s))
            return false;
        saveScreen(display, u"window"_s);
        printMemory("status window open (no tray)", ProcessFigures(m_agent.pid()));
        m_agent.stop();
        return true;
    }

    bool problemsFree() const
    {
        bool clean = true;
        for (const test::PlatformDouble::Call &call : m_calls) {
            if (call.path == kCrashReports) {
                std::printf("crash reporter event: %s\n",
                    qPrintable(call.json().value(u"message"_s).toString().left(200)));
                continue;
            }
            if (!call.problems.isEmpty()) {
                std::printf("double refused %s: %s\n", qPrintable(call.path),
                    qPrintable(call.problems.join(u"; "_s)));
                clean = false;
            }
        }
        return clean;
    }

private:
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = m_agent.environment();
        // Its own errors go to the double too, not anywhere outside.
        QUrl crashReports = m_demo.endpoint();
        crashReports.setPath(kCrashReports);
        environment.insert(u"ONDREL_CRASH_REPORT_URL"_s, crashReports.toString());
        return environment;
    }

    qsizetype calls(const QString &pathSuffix) const
    {
        return std::count_if(m_calls.cbegin(), m_calls.cend(),
            [&pathSuffix](const test::PlatformDouble::Call &call) { return call.path.endsWith(pathSuffix); });
    }

    void heard()
    {
        m_sinceLastCall.start();
        if (m_changed.isValid() && !m_report && m_calls.last().path.endsWith(u"/presence"_s)) {
            m_reportMs = m_changed.elapsed();
            m_report = m_calls.last();
        }
    }

    bool startSettled(const QProcessEnvironment &environment, const QString &label)
    {
        const qsizetype checkinsBefore = calls(u"/check-in"_s);
        QElapsedTimer started;
        started.start();
        if (!m_agent.start(environment, label))
            return fail("the agent program did not start");
        const bool settled = QTest::qWaitFor(
            [&] {
                return !m_agent.isRunning()
                    || (calls(u"/check-in"_s) > checkinsBefore && m_sinceLastCall.elapsed() >= kQuietMs);
            },
            kStartTimeoutMs);
        if (!m_agent.isRunning() || !settled || !cpuSettled()) {
            std::printf("%s\n", m_agent.logTail().constData());
            return fail(m_agent.isRunning() ? "the agent did not settle" : "the agent ended");
        }
        std::printf("[%s] last platform call %.1f s after start (log: %s)\n", qPrintable(label),
            double(started.elapsed() - m_sinceLastCall.elapsed()) / 1000.0, qPrintable(m_agent.logPath()));
        return true;
    }

    /// A large file is still being read when the platform has long been quiet: settled is idle.
    bool cpuSettled() const
    {
        const ProcessFigures figures(m_agent.pid());
        QElapsedTimer waited;
        waited.start();
        std::optional<double> before = figures.cpuSeconds();
        while (before && waited.elapsed() < kStartTimeoutMs) {
            QTest::qWait(kCpuSettleMs);
            const std::optional<double> after = figures.cpuSeconds();
            if (after && *after - *before < kSettledCpuSeconds)
                return true;
            before = after;
        }
        return false;
    }

    /// The display as the agent left it, to see whether the window is open.
    void saveScreen(const test::XvfbSession &display, const QString &name) const
    {
        if (m_screenshots.isEmpty())
            return;
        const QString path = m_screenshots + u"/"_s + name + u".png"_s;
        if (display.screenshot().save(path))
            std::printf("screen: %s\n", qPrintable(path));
    }

    void printMemory(const char *what, const ProcessFigures &figures) const
    {
        std::printf("memory, %s: VmRSS %.1f MiB (peak VmHWM %.1f MiB)\n", what,
            megabytes(figures.residentKilobytes().value_or(-1)),
            megabytes(figures.peakResidentKilobytes().value_or(-1)));
    }

    bool measureIdle(const ProcessFigures &figures, int idleSeconds)
    {
        const std::optional<double> cpuBefore = figures.cpuSeconds();
        const QMap<QString, qint64> switchesBefore = figures.contextSwitches();
        const qsizetype callsBefore = m_calls.size();
        QTest::qWait(idleSeconds * 1000);
        const std::optional<double> cpuAfter = figures.cpuSeconds();
        const QMap<QString, qint64> switchesAfter = figures.contextSwitches();
        if (!cpuBefore || !cpuAfter || switchesAfter.isEmpty())
            return fail("the agent ended while idle");
        const double cpu = *cpuAfter - *cpuBefore;
        QStringList wakers;
        qint64 wakeUps = 0;
        for (auto thread = switchesAfter.cbegin(); thread != switchesAfter.cend(); ++thread) {
            // A thread started meanwhile counts from zero.
            const qint64 delta = thread.value() - switchesBefore.value(thread.key(), 0);
            wakeUps += delta;
            if (delta > 0)
                wakers.append(thread.key() + u": "_s + QString::number(delta));
        }
        std::printf("idle %d s: CPU %.2f s (%.2f %% of one core), %lld platform calls\n", idleSeconds, cpu,
            100.0 * cpu / idleSeconds, static_cast<long long>(m_calls.size() - callsBefore));
        std::printf("  wake-ups: %lld (%.2f/s)%s%s\n", static_cast<long long>(wakeUps),
            double(wakeUps) / idleSeconds, wakers.isEmpty() ? "" : " - ", qPrintable(wakers.join(u", "_s)));
        return true;
    }

    bool measureNetworkChange(const test::XvfbSession &display)
    {
        // A presence check needs a click today; the click alone asks for nothing.
        if (!display.click(1))
            return fail("xdotool could not click");
        QTest::qWait(kClickSettleMs);
        m_report.reset();
        m_changed.start();
        if (!m_network.run(u"ip"_s, { u"address"_s, u"add"_s, kOfficeAddress, u"dev"_s, kVeth }))
            return fail("cannot add the address");
        const qint64 addedMs = m_changed.elapsed();
        if (!QTest::qWaitFor([this] { return m_report.has_value(); }, kReportTimeoutMs)) {
            std::printf("%s\n", m_agent.logTail().constData());
            return fail("no presence report arrived");
        }
        const QString fingerprintId = m_report->json().value(u"fingerprintId"_s).toString();
        std::printf(
            "network change to presence report: %.2f s (address added in %lld ms; report for \"%s\")\n",
            double(m_reportMs) / 1000.0, static_cast<long long>(addedMs), qPrintable(fingerprintId));
        if (fingerprintId != kOfficeId)
            return fail("the report names another fingerprint");
        return true;
    }

    static bool fail(const char *why)
    {
        std::fprintf(stderr, "bench_running_agent: %s\n", why);
        return false;
    }

    test::NetworkNamespace &m_network;
    demo::DemoPlatform m_demo { { u"Bench office"_s, kOfficeRange } };
    /// What the demo passed on; it keeps nothing itself.
    QList<test::PlatformDouble::Call> m_calls;
    RunningAgent m_agent;
    QString m_screenshots;
    QElapsedTimer m_sinceLastCall;
    QElapsedTimer m_changed;
    qint64 m_reportMs = -1;
    std::optional<test::PlatformDouble::Call> m_report;
};

} // namespace

int main(int argc, char **argv)
{
    // Figures as they come, also into a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!test::NetworkNamespace::permitted()) {
        std::fprintf(stderr, "bench_running_agent: needs root for its network namespace\n");
        return 2;
    }
    // First, on the main thread: every thread, server and child made later shares it.
    test::NetworkNamespace network;
    if (!network.isActive()) {
        std::fprintf(stderr, "bench_running_agent: network namespace: %s\n", qPrintable(network.error()));
        return 2;
    }
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption idleOption(
        u"idle-seconds"_s, u"Idle stretch to measure CPU over."_s, u"N"_s, u"60"_s);
    const QCommandLineOption agentOption(
        u"agent"_s, u"The agent program."_s, u"path"_s, QString::fromUtf8(ONDREL_AGENT_PROGRAM));
    const QCommandLineOption fingerprintsOption(u"fingerprints"_s,
        u"Fingerprints in the file, the matching one last (at most 131072; over about 123,000 the file is over the agent's size cap)."_s,
        u"N"_s, u"1"_s);
    const QCommandLineOption screenshotOption(
        u"screenshots"_s, u"Saves the display of each run there, as PNG."_s, u"folder"_s);
    const QCommandLineOption keepOption(u"keep"_s, u"Keeps the agent's folder with its logs."_s);
    parser.addOptions({ idleOption, fingerprintsOption, agentOption, screenshotOption, keepOption });
    parser.process(application);
    bool numeric = false;
    const int idleSeconds = parser.value(idleOption).toInt(&numeric);
    if (!numeric || idleSeconds <= 0) {
        std::fprintf(stderr, "bench_running_agent: --idle-seconds takes a positive whole number\n");
        return 2;
    }
    const int fingerprints = parser.value(fingerprintsOption).toInt(&numeric);
    if (!numeric || fingerprints <= 0 || fingerprints > kMaxFingerprints) {
        std::fprintf(stderr, "bench_running_agent: --fingerprints takes a whole number from 1 to %d\n",
            kMaxFingerprints);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(
            stderr, "bench_running_agent: no session bus; run it inside scripts/with-test-session\n");
        return 2;
    }

    printMachine();
    std::printf("fingerprint file: %d fingerprint(s), CIDR only\n\n", fingerprints);
    AgentBench bench(
        network, parser.value(agentOption), parser.value(screenshotOption), parser.isSet(keepOption));
    const bool measured = bench.prepare(fingerprints) && bench.registerAgent()
        && bench.measureWithTray(idleSeconds) && bench.measureWithoutTray();
    return measured && bench.problemsFree() ? 0 : 1;
}
