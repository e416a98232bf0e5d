// SPDX-License-Identifier: MIT
// Measures the agent program as it runs, against the demo platform, all inside a network
// namespace of its own (loopback plus one veth pair; nothing else is reachable):
//  - CPU time and wake-ups over an idle stretch after start (nothing should poll),
//  - resident memory after start with the status window closed (a tray host on the
//    display) and open (no tray: the window opens at launch),
//  - the time from an address added to the veth to the presence report at the double.
// With --hostile-pages, the file's first fingerprints check web pages that answer without end
// (a header line, a gzip bomb) before two sites' address rules; measured are five changes
// between the sites, what they leave open, memory and idle CPU afterwards.
// A first, unmeasured start registers the agent; the measured starts find it registered.
// Needs root (the namespace) and a keychain; run it inside the test session:
//   scripts/with-test-session build-bench/bench/bench_running_agent [--idle-seconds N]
//       [--fingerprints N | --hostile-pages] [--screenshots folder] [--keep]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "AgentBench.h"
#include "support/FloodServer.h"
#include "support/NetworkNamespace.h"
#include "support/agent/AgentFixture.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// Two /16 ranges of places; the cap on the file's size comes first.
constexpr int kMaxFingerprints = 131'072;
constexpr int kSiteChanges = 5;
// The network monitor's debounce is 5 s; the rest is the evaluation and the call.
constexpr int kSiteReportBoundMs = 9'000;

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

QList<test::PlaceRange> places(int count)
{
    QList<test::PlaceRange> places;
    for (int i = 0; i + 1 < count; ++i)
        places.append({ u"elsewhere-"_s + QString::number(i),
            u"172.%1.%2.%3/32"_s.arg(16 + i / 65536).arg(i / 256 % 256).arg(i % 256) });
    places.append({ kBenchOfficeId, kBenchOfficeRange });
    return places;
}

/// A fingerprint whose one condition searches the page at `url`.
QJsonObject webPageFingerprint(const QString &id, const QUrl &url)
{
    const QJsonObject condition { { u"type"_s, u"webContent"_s },
        { u"arguments"_s,
            QJsonArray { QJsonObject { { u"name"_s, u"url"_s }, { u"value"_s, url.toString() } },
                QJsonObject { { u"name"_s, u"match"_s }, { u"value"_s, u"office"_s } } } },
        { u"rules"_s, QJsonArray() }, { u"inverted"_s, false } };
    return { { u"fingerprintId"_s, id }, { u"name"_s, id },
        { u"locationPoint"_s, QJsonObject { { u"locationId"_s, id } } },
        { u"rules"_s,
            QJsonArray {
                QJsonObject { { u"name"_s, u"Page"_s }, { u"conditions"_s, QJsonArray { condition } } } } } };
}

/// The two pages' fingerprints first, then the office's and the second site's address rules.
QByteArray hostilePagesFile(const QUrl &endlessHeader, const QUrl &gzipBomb)
{
    QJsonObject file = QJsonDocument::fromJson(
        test::fingerprintFileJson(
            1, { { kBenchOfficeId, kBenchOfficeRange }, { kBenchSecondSiteId, kBenchSecondSiteRange } }))
                           .object();
    QJsonArray fingerprints { webPageFingerprint(u"endless-header"_s, endlessHeader),
        webPageFingerprint(u"gzip-bomb"_s, gzipBomb) };
    for (const auto &place : file.value(u"fingerprints"_s).toArray())
        fingerprints.append(place);
    file.insert(u"fingerprints"_s, fingerprints);
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

void printConnections(const char *page, const test::FloodServer &server)
{
    std::printf("%s: %d connection(s) answered, %d closed by the agent\n", page, server.answered(),
        server.closedByClient());
}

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
    const QCommandLineOption hostileOption(u"hostile-pages"_s,
        u"Web pages without end (a header line, a gzip bomb) before two sites; five changes between them."_s);
    parser.addOptions(
        { idleOption, fingerprintsOption, agentOption, screenshotOption, keepOption, hostileOption });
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
    AgentBench bench(
        network, parser.value(agentOption), parser.value(screenshotOption), parser.isSet(keepOption));
    if (parser.isSet(hostileOption)) {
        const test::FloodServer endlessHeader(test::FloodServer::Kind::endlessHeader);
        const test::FloodServer gzipBomb(test::FloodServer::Kind::gzipBomb);
        std::printf("fingerprint file: two hostile web pages, then two sites\n");
        const bool measured = bench.prepare(hostilePagesFile(endlessHeader.url(), gzipBomb.url()))
            && bench.registerAgent()
            && bench.measureSiteChanges(kSiteChanges, kSiteReportBoundMs, idleSeconds);
        printConnections("endless header page", endlessHeader);
        printConnections("gzip bomb page", gzipBomb);
        const bool allClosed = endlessHeader.answered() == endlessHeader.closedByClient()
            && gzipBomb.answered() == gzipBomb.closedByClient();
        return measured && allClosed && bench.problemsFree() ? 0 : 1;
    }
    std::printf("fingerprint file: %d fingerprint(s), CIDR only\n\n", fingerprints);
    const std::optional<QByteArray> file
        = fingerprints > 1 ? std::optional(test::fingerprintFileJson(1, places(fingerprints))) : std::nullopt;
    const bool measured = bench.prepare(file) && bench.registerAgent() && bench.measureWithTray(idleSeconds)
        && bench.measureWithoutTray();
    return measured && bench.problemsFree() ? 0 : 1;
}
