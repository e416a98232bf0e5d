// SPDX-License-Identifier: MIT
#include "AgentBench.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>

#include "ProcessFigures.h"
#include "support/NetworkNamespace.h"
#include "support/XvfbSession.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// Both addresses lie inside kBenchOfficeRange and kBenchSecondSiteRange, so putting one of them on
// the veth places the computer at that site.
const QString kOfficeAddress = u"10.200.0.1/24"_s;
const QString kSecondSiteAddress = u"10.201.0.1/24"_s;
// Not a platform call: the double only records what the crash reporter posts there.
const QString kCrashReports = u"/crash-reports"_s;
// prepare creates the pair once, and every address command targets kVeth; the peer end only
// completes the pair.
const QString kVeth = u"ondrel-bench0"_s;
const QString kVethPeer = u"ondrel-bench1"_s;

// Bounds the wait for check-ins to settle and, separately, cpuSettled's loop, so one start may
// take up to twice this before it fails.
constexpr int kStartTimeoutMs = 120'000;
// Settled: the check-in went out and the double heard nothing more for this long.
constexpr int kQuietMs = 3'000;
// How long changeNetwork waits for a presence call after it starts changing the addresses.
constexpr int kReportTimeoutMs = 30'000;
// A fixed pause after each click so the agent can act on it before anything is measured.
constexpr int kClickSettleMs = 1'000;
// Settled: the agent used less than this CPU time over one such stretch.
constexpr int kCpuSettleMs = 1'000;
// CPU seconds allowed in one kCpuSettleMs stretch: 0.05 s in 1 s is under 5 % of one core.
constexpr double kSettledCpuSeconds = 0.05;

/// Seconds since the platform's reference date (2001-01-01 UTC), as its check-in answers carry them.
qint64 referenceSeconds(const QDateTime &when)
{
    // For example, 2001-01-02 00:00 UTC gives 86400; earlier times come out negative.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(when);
}

double megabytes(qint64 kilobytes)
{
    // Kilobytes as /proc reports them, divided by 1024: 51200 gives 50.0.
    return double(kilobytes) / 1024.0;
}

QStringList addressCommand(const QString &verb, const QString &address)
{
    // Arguments for `ip address <verb> <address> dev kVeth`, which m_network runs inside the
    // bench's namespace.
    return { u"address"_s, verb, address, u"dev"_s, kVeth };
}

} // namespace

// The demo's called signal feeds every platform call into m_calls and then heard(), which keeps
// the quiet timer and the pending presence report current; both only change while the event loop
// runs, as it does inside the QTest waits below.
AgentBench::AgentBench(
    test::NetworkNamespace &network, const QString &program, QString screenshots, bool keep)
    : m_network(network)
    , m_agent(program)
    , m_screenshots(std::move(screenshots))
{
    // Keeping the folder leaves logs and settings in place after the bench exits.
    if (keep)
        m_agent.keepFolder();
    QObject::connect(&m_demo, &demo::DemoPlatform::called, [this](const test::PlatformDouble::Call &call) {
        // Appended before heard() runs, because heard() reads m_calls.last().
        m_calls.append(call);
        heard();
    });
}

bool AgentBench::prepare(const std::optional<QByteArray> &fingerprintFile)
{
    // Checked first, so no veth is added when there is nothing to measure against.
    if (!m_demo.isListening() || !m_agent.isValid())
        return fail("no platform double or no scratch folder");
    if (!m_network.run(
            u"ip"_s, { u"link"_s, u"add"_s, kVeth, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, kVethPeer }))
        return fail("cannot add the veth pair");
    if (fingerprintFile) {
        // Size in MiB: a file of 5,242,880 bytes prints 5.0.
        std::printf("fingerprint file: %.1f MiB\n\n", double(fingerprintFile->size()) / 1024 / 1024);
        m_demo.platform().setFingerprintFile(*fingerprintFile, QByteArrayLiteral("\"bench-1\""));
    }
    // The demo turns debug logging on; measured is the default, off, as deployed.
    const QJsonObject checkin { { u"enableDebug"_s, false }, { u"reportSerials"_s, false },
        { u"fingerprintFileUrl"_s, m_demo.platform().fingerprintFileUrl().toString() },
        { u"urlExpiresAt"_s, referenceSeconds(QDateTime::currentDateTimeUtc().addDays(30)) } };
    // Every check-in gets this fixed answer, with a download link marked to expire thirty days
    // from now, in reference seconds.
    m_demo.platform().setAnswer(
        u"/check-in"_s, { 200, QJsonDocument(checkin).toJson(QJsonDocument::Compact) });
    // Starts from the demo's managed settings and changes only debug logging, so the agent runs
    // with the deployed default.
    QJsonObject settings = m_demo.managedSettings();
    settings.insert(u"debugEnabled"_s, false);
    // Short-circuit: fail() runs, and the result is false, only when the write failed.
    return m_agent.writeManagedSettings(settings) || fail("cannot write the managed settings");
}

bool AgentBench::registerAgent()
{
    // With DISPLAY removed and the offscreen platform, the first start opens no window and needs
    // no X server.
    QProcessEnvironment environment = baseEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (!startSettled(environment, u"register"_s))
        return false;
    // The only start that downloads the file; the later ones read the disk copy.
    printMemory("first start, file downloaded (no display)", ProcessFigures(m_agent.pid()));
    // Stopped before the checks, so a failed check leaves no agent running; m_calls still holds
    // everything heard.
    m_agent.stop();
    // Both checks match path suffixes, so any path ending in the registration endpoint or in the
    // file's path counts.
    if (calls(u"/complete-registration"_s) == 0)
        return fail("the agent did not register");
    if (calls(m_demo.platform().fingerprintFileUrl().path()) == 0)
        return fail("the agent did not download the fingerprint file");
    std::printf("registered (log: %s)\n\n", qPrintable(m_agent.logPath()));
    return true;
}

bool AgentBench::measureWithTray(int idleSeconds)
{
    // The X server with a tray host exists only within this method's scope.
    test::XvfbSession display(test::XvfbSession::TrayHost::Trayer);
    if (!display.isRunning())
        return fail(qPrintable(u"no X server with a tray: "_s + display.skipReason() + display.error()));
    // The agent's environment adds this display to the scratch folders and the crash-report URL.
    if (!startSettled(display.environment(baseEnvironment()), u"tray"_s))
        return false;
    // A single reader is used for the whole run, so memory, idle CPU and wake-ups all come from
    // the same /proc folder.
    const ProcessFigures figures(m_agent.pid());
    saveScreen(display, u"tray"_s);
    printMemory("status window closed (tray icon)", figures);
    // Idle is measured before the click, so neither the click nor the network change counts as
    // idle activity.
    if (!measureIdle(figures, idleSeconds))
        return false;
    // The network change runs only when the click succeeded; the agent is stopped either way.
    const bool measured = click(display) && measureNetworkChange();
    m_agent.stop();
    return measured;
}

bool AgentBench::measureWithoutTray()
{
    // With no tray host the window opens at launch, so this start measures memory with the window
    // shown.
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

bool AgentBench::measureSiteChanges(int changes, int reportBoundMs, int idleSeconds)
{
    test::XvfbSession display(test::XvfbSession::TrayHost::Trayer);
    if (!display.isRunning())
        return fail(qPrintable(u"no X server with a tray: "_s + display.skipReason() + display.error()));
    if (!startSettled(display.environment(baseEnvironment()), u"sites"_s) || !click(display))
        return false;
    const ProcessFigures figures(m_agent.pid());
    printMemory("before the changes", figures);
    // Read before the changes so that the growth line below compares readings from the same
    // process; either reading may be missing if the process ended.
    const std::optional<qint64> residentBefore = figures.residentKilobytes();
    qint64 slowestMs = 0;
    // Each change waits for its own report; the first missed or wrong report returns at once, and
    // the agent is then stopped by the next start or by RunningAgent's destructor.
    for (int change = 0; change < changes; ++change) {
        const std::optional<qint64> reportMs = moveBetweenSites(change);
        if (!reportMs)
            return false;
        // Only the slowest report is compared with the bound.
        slowestMs = std::max(slowestMs, *reportMs);
    }
    std::printf(
        "slowest report: %.2f s (bound %.1f s)\n", double(slowestMs) / 1000.0, reportBoundMs / 1000.0);
    const bool measured = measureIdle(figures, idleSeconds);
    printMemory("after the changes and the idle stretch", figures);
    const std::optional<qint64> residentAfter = figures.residentKilobytes();
    // Growth is negative when memory was freed; the line is skipped if either reading failed.
    if (residentBefore && residentAfter)
        std::printf("grown by %.1f MiB\n", megabytes(*residentAfter - *residentBefore));
    m_agent.stop();
    // fail() prints only when idle succeeded and the slowest report exceeded the bound; a report
    // exactly at the bound passes.
    return measured && (slowestMs <= reportBoundMs || fail("a report came later than the bound"));
}

std::optional<qint64> AgentBench::moveBetweenSites(int change)
{
    // Change 0 goes to the office, 1 to the second site, 2 back to the office, and so on.
    const bool toOffice = change % 2 == 0;
    const QString site = toOffice ? kBenchOfficeId : kBenchSecondSiteId;
    QList<QStringList> commands;
    // The first change has no earlier address to remove; each later one deletes the address added
    // by the change before it, so change 1 deletes the office address before adding the second
    // site's.
    if (change > 0)
        commands.append(addressCommand(u"delete"_s, toOffice ? kSecondSiteAddress : kOfficeAddress));
    commands.append(addressCommand(u"add"_s, toOffice ? kOfficeAddress : kSecondSiteAddress));
    // The report must name the site just moved to.
    const std::optional<qint64> reportMs = changeNetwork(commands, site);
    if (reportMs)
        std::printf("change %d to %s: report after %.2f s\n", change + 1, qPrintable(site),
            double(*reportMs) / 1000.0);
    return reportMs;
}

bool AgentBench::problemsFree() const
{
    // Crash reporter posts are printed but never make the result false; only refused calls do.
    bool clean = true;
    for (const test::PlatformDouble::Call &call : m_calls) {
        if (call.path == kCrashReports) {
            std::printf("crash reporter event: %s\n",
                qPrintable(call.json().value(u"message"_s).toString().left(200)));
            continue;
        }
        // Every refused call is printed, not just the first one.
        if (!call.problems.isEmpty()) {
            std::printf(
                "double refused %s: %s\n", qPrintable(call.path), qPrintable(call.problems.join(u"; "_s)));
            clean = false;
        }
    }
    return clean;
}

QProcessEnvironment AgentBench::baseEnvironment() const
{
    QProcessEnvironment environment = m_agent.environment();
    // Its own errors go to the double too, not anywhere outside.
    QUrl crashReports = m_demo.endpoint();
    crashReports.setPath(kCrashReports);
    environment.insert(u"ONDREL_CRASH_REPORT_URL"_s, crashReports.toString());
    return environment;
}

qsizetype AgentBench::calls(const QString &pathSuffix) const
{
    // Matching on the end of the path lets callers pass a bare endpoint or the whole path of a
    // URL.
    return std::count_if(m_calls.cbegin(), m_calls.cend(),
        [&pathSuffix](const test::PlatformDouble::Call &call) { return call.path.endsWith(pathSuffix); });
}

void AgentBench::heard()
{
    // Restarted on every call, so its elapsed time is how long the platform has been quiet.
    m_sinceLastCall.start();
    // Only the first presence call after a network change counts: m_changed is invalid until the
    // first changeNetwork, and m_report stays set until the next one resets it.
    if (m_changed.isValid() && !m_report && m_calls.last().path.endsWith(u"/presence"_s)) {
        m_reportMs = m_changed.elapsed();
        m_report = m_calls.last();
    }
}

bool AgentBench::startSettled(const QProcessEnvironment &environment, const QString &label)
{
    // Counted before the start so that only this run's check-ins end the wait.
    const qsizetype checkinsBefore = calls(u"/check-in"_s);
    QElapsedTimer started;
    started.start();
    if (!m_agent.start(environment, label))
        return fail("the agent program did not start");
    const bool settled = QTest::qWaitFor(
        [&] {
            // The check-in count is tested first, which ensures heard() has started
            // m_sinceLastCall before its elapsed time is read; the wait also ends as soon as the
            // agent exits.
            return !m_agent.isRunning()
                || (calls(u"/check-in"_s) > checkinsBefore && m_sinceLastCall.elapsed() >= kQuietMs);
        },
        kStartTimeoutMs);
    // A timeout, an exit, or CPU still busy after the platform went quiet all fail, with the tail
    // of the log printed first.
    if (!m_agent.isRunning() || !settled || !cpuSettled()) {
        std::printf("%s\n", m_agent.logTail().constData());
        return fail(m_agent.isRunning() ? "the agent did not settle" : "the agent ended");
    }
    // Time from the start to the last platform call: started 12.0 s ago and quiet for 3.5 s prints
    // 8.5 s.
    std::printf("[%s] last platform call %.1f s after start (log: %s)\n", qPrintable(label),
        double(started.elapsed() - m_sinceLastCall.elapsed()) / 1000.0, qPrintable(m_agent.logPath()));
    return true;
}

/// A large file is still being read when the platform has long been quiet: settled is idle.
bool AgentBench::cpuSettled() const
{
    const ProcessFigures figures(m_agent.pid());
    QElapsedTimer waited;
    waited.start();
    // A missing reading ends the loop, so a process that is gone before or during the wait gives
    // false.
    std::optional<double> before = figures.cpuSeconds();
    while (before && waited.elapsed() < kStartTimeoutMs) {
        QTest::qWait(kCpuSettleMs);
        const std::optional<double> after = figures.cpuSeconds();
        // Settles on the first stretch using under 0.05 CPU seconds, for example readings of 4.20
        // then 4.23.
        if (after && *after - *before < kSettledCpuSeconds)
            return true;
        // Otherwise the latest reading becomes the base for the next stretch.
        before = after;
    }
    return false;
}

/// The display as the agent left it, to see whether the window is open.
void AgentBench::saveScreen(const test::XvfbSession &display, const QString &name) const
{
    // No folder given means no screenshots are taken.
    if (m_screenshots.isEmpty())
        return;
    const QString path = m_screenshots + u"/"_s + name + u".png"_s;
    // The path is printed only when the image was saved.
    if (display.screenshot().save(path))
        std::printf("screen: %s\n", qPrintable(path));
}

void AgentBench::printMemory(const char *what, const ProcessFigures &figures)
{
    // A missing figure becomes -1 kB and prints as -0.0 MiB.
    std::printf("memory, %s: VmRSS %.1f MiB (peak VmHWM %.1f MiB)\n", what,
        megabytes(figures.residentKilobytes().value_or(-1)),
        megabytes(figures.peakResidentKilobytes().value_or(-1)));
}

bool AgentBench::measureIdle(const ProcessFigures &figures, int idleSeconds)
{
    const std::optional<double> cpuBefore = figures.cpuSeconds();
    const QMap<QString, qint64> switchesBefore = figures.contextSwitches();
    const qsizetype callsBefore = m_calls.size();
    // The event loop keeps running during the wait, so the agent's platform calls still reach
    // m_calls.
    QTest::qWait(idleSeconds * 1000);
    const std::optional<double> cpuAfter = figures.cpuSeconds();
    const QMap<QString, qint64> switchesAfter = figures.contextSwitches();
    // An empty thread map or a missing CPU reading means the process was gone at one end of the
    // stretch.
    if (!cpuBefore || !cpuAfter || switchesAfter.isEmpty())
        return fail("the agent ended while idle");
    const double cpu = *cpuAfter - *cpuBefore;
    QStringList wakers;
    qint64 wakeUps = 0;
    // Threads that ended during the stretch are absent from switchesAfter, so their switches are
    // not counted.
    for (auto thread = switchesAfter.cbegin(); thread != switchesAfter.cend(); ++thread) {
        // A thread started meanwhile counts from zero.
        const qint64 delta = thread.value() - switchesBefore.value(thread.key(), 0);
        wakeUps += delta;
        if (delta > 0)
            wakers.append(thread.key() + u": "_s + QString::number(delta));
    }
    // Share of one core: 0.30 s over 60 s prints 0.50 %.
    std::printf("idle %d s: CPU %.2f s (%.2f %% of one core), %lld platform calls, %lld threads\n",
        idleSeconds, cpu, 100.0 * cpu / idleSeconds, static_cast<long long>(m_calls.size() - callsBefore),
        static_cast<long long>(switchesAfter.size()));
    // Wake-ups per second, followed by each thread that woke at least once, listed by name and id.
    std::printf("  wake-ups: %lld (%.2f/s)%s%s\n", static_cast<long long>(wakeUps),
        double(wakeUps) / idleSeconds, wakers.isEmpty() ? "" : " - ", qPrintable(wakers.join(u", "_s)));
    return true;
}

bool AgentBench::click(const test::XvfbSession &display)
{
    // A presence check needs a click today; the click alone asks for nothing.
    if (!display.click(1))
        return fail("xdotool could not click");
    // A fixed pause only; nothing checks that the agent reacted to the click.
    QTest::qWait(kClickSettleMs);
    return true;
}

std::optional<qint64> AgentBench::changeNetwork(
    const QList<QStringList> &commands, const QString &fingerprintId)
{
    // Cleared and started before the commands run, so the measured time includes the ip commands,
    // and any presence call made meanwhile counts.
    m_report.reset();
    m_changed.start();
    for (const QStringList &command : commands) {
        // Commands run in order; the first failure skips the rest and returns no time.
        if (!m_network.run(u"ip"_s, command)) {
            fail("cannot change the veth's addresses");
            return std::nullopt;
        }
    }
    // The event loop runs during the wait, so heard() can set m_report.
    if (!QTest::qWaitFor([this] { return m_report.has_value(); }, kReportTimeoutMs)) {
        std::printf("%s\n", m_agent.logTail().constData());
        fail("no presence report arrived");
        return std::nullopt;
    }
    // A missing fingerprintId reads as an empty string and so never equals a site id.
    const QString reported = m_report->json().value(u"fingerprintId"_s).toString();
    if (reported != fingerprintId) {
        std::printf("the report names \"%s\", not \"%s\"\n", qPrintable(reported), qPrintable(fingerprintId));
        fail("the report names another fingerprint");
        return std::nullopt;
    }
    // Milliseconds from before the first command to the first presence call.
    return m_reportMs;
}

bool AgentBench::measureNetworkChange()
{
    // Adds only the office address; no other address is removed.
    const std::optional<qint64> reportMs
        = changeNetwork({ addressCommand(u"add"_s, kOfficeAddress) }, kBenchOfficeId);
    if (!reportMs)
        return false;
    std::printf("network change to presence report: %.2f s (report for \"%s\")\n", double(*reportMs) / 1000.0,
        qPrintable(kBenchOfficeId));
    return true;
}

bool AgentBench::fail(const char *why)
{
    // Failure lines go to standard error, while measurements go to standard output.
    std::fprintf(stderr, "bench_running_agent: %s\n", why);
    // Always false, so callers can write `return fail(...)` or `ok || fail(...)`.
    return false;
}
