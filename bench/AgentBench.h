// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

#include "DemoPlatform.h"
#include "RunningAgent.h"
#include "support/PlatformDouble.h"

class ProcessFigures;

namespace ondrel::test {
class NetworkNamespace;
class XvfbSession;
} // namespace ondrel::test

/// The demo platform's one location, here on the veth's range.
inline const QString kBenchOfficeId = QStringLiteral("demo-office");
inline const QString kBenchOfficeRange = QStringLiteral("10.200.0.0/24");
/// A second site, for changes between two places.
inline const QString kBenchSecondSiteId = QStringLiteral("second-site");
inline const QString kBenchSecondSiteRange = QStringLiteral("10.201.0.0/24");

/**
 * The agent program against the demo platform inside the bench's network namespace, with one
 * veth pair whose addresses put the computer at a site. Prints what it measures; each step
 * returns false (after a line on standard error) when it could not measure.
 */
class AgentBench
{
public:
    AgentBench(
        ondrel::test::NetworkNamespace &network, const QString &program, QString screenshots, bool keep);

    /// Serves `fingerprintFile` (none: the demo's one location) and points the agent here.
    bool prepare(const std::optional<QByteArray> &fingerprintFile);
    /// The first start: registration, check-in and the fingerprint file's download.
    bool registerAgent();
    /// Window closed: a tray host on the display. Memory, then idle, then a network change.
    bool measureWithTray(int idleSeconds);
    /// Window open: no tray host, so the window opens at launch.
    bool measureWithoutTray();
    /**
     * Window closed, after a click: `changes` network changes that move the computer between
     * the office and the second site, each awaited as a presence report naming its site (at
     * most `reportBoundMs` after the change); then memory, and CPU over `idleSeconds`.
     */
    bool measureSiteChanges(int changes, int reportBoundMs, int idleSeconds);
    /// Prints the crash reporter's events; false when the double refused a call.
    bool problemsFree() const;

private:
    QProcessEnvironment baseEnvironment() const;
    qsizetype calls(const QString &pathSuffix) const;
    void heard();
    bool startSettled(const QProcessEnvironment &environment, const QString &label);
    bool cpuSettled() const;
    void saveScreen(const ondrel::test::XvfbSession &display, const QString &name) const;
    static void printMemory(const char *what, const ProcessFigures &figures);
    bool measureIdle(const ProcessFigures &figures, int idleSeconds);
    bool click(const ondrel::test::XvfbSession &display);
    /// Runs `ip address` commands on the veth; the report that follows must name `fingerprintId`.
    std::optional<qint64> changeNetwork(const QList<QStringList> &commands, const QString &fingerprintId);
    bool measureNetworkChange();
    /// The `change`th move: to the office when even, to the second site when odd.
    std::optional<qint64> moveBetweenSites(int change);
    static bool fail(const char *why);

    ondrel::test::NetworkNamespace &m_network;
    ondrel::demo::DemoPlatform m_demo { { QStringLiteral("Bench office"), kBenchOfficeRange } };
    /// What the demo passed on; it keeps nothing itself.
    QList<ondrel::test::PlatformDouble::Call> m_calls;
    RunningAgent m_agent;
    QString m_screenshots;
    QElapsedTimer m_sinceLastCall;
    QElapsedTimer m_changed;
    qint64 m_reportMs = -1;
    std::optional<ondrel::test::PlatformDouble::Call> m_report;
};
