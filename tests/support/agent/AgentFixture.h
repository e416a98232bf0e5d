// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <optional>

#include "agent/Agent.h"
#include "platform/AgentPresenceRequest.h"
#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/PlatformDouble.h"
#include "support/RecordingCrashReporter.h"
#include "support/TempEnvironment.h"
#include "support/agent/FakeActivitySource.h"
#include "support/agent/FakeDisplayChangeSource.h"
#include "support/agent/FakeDisplayScanner.h"
#include "support/agent/FakeKeychain.h"
#include "support/agent/FakeLockSource.h"
#include "support/agent/FakeMachineInfo.h"
#include "support/agent/FakeNetworkSource.h"

namespace ondrel::test {

/// How an AgentFixture sets up the machine, the settings and the platform.
struct AgentFixtureOptions
{
    /// Registered before: "isRegistered", the identifiers and the secret are in place.
    bool registered = true;
    /// The stored serial-reporting switch at creation.
    bool serialMonitoring = false;
    /// What every display scan finds.
    QByteArray scanOutput;
    /// Long by default, so that snapshots reach the Agent only through AgentFixture::handle().
    std::chrono::milliseconds networkDebounce = std::chrono::hours(1);
    AgentIntervals intervals = { std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1),
        std::chrono::milliseconds(0) };
    /// Replaces the recording reporter.
    CrashReporter *reporter = nullptr;
    /// A fingerprint-file URL (the double's) is stored that expires only in 2064, so no
    /// check-in is needed for it.
    bool storedFingerprintUrl = true;
    /// Served by the double before start, so the first fingerprint check installs it.
    std::optional<QByteArray> fingerprintFile;
    /// The real keychain under this store in place of `keychain`; the secret is not put there.
    std::optional<AgentSecretStore> secretStore;
};

/// A place and the IPv4 range whose addresses put the user there.
struct PlaceRange
{
    QString fingerprintId;
    QString cidrRange;
};

/// A fingerprint file: one fingerprint per place, with one internal-address rule.
QByteArray fingerprintFileJson(qint64 version, const QList<PlaceRange> &places);

/**
 * One Agent over fakes at its seams (clock pinned to 1 May 2024 12:00 UTC in a zone of
 * UTC+2, lock and activity, displays, network snapshots, keychain) and the platform
 * double on loopback, with settings in a temporary tree: the double's endpoint and a
 * registration key managed, debug lines on.
 */
class AgentFixture
{
public:
    explicit AgentFixture(AgentFixtureOptions options = {});
    ~AgentFixture();

    /// Starts the Agent and waits until its first tasks and display list have settled.
    void start();
    /// Waits until no check-in or fingerprint task runs and the event loop is idle.
    void settle();

    /// A left-mouse-up in another application, now.
    void click() { activity->click(); }
    /// Runs the presence decision for one snapshot to its end.
    void handle(const NetworkContext &snapshot);
    /// A snapshot with these internal IPv4 addresses on "eth0".
    static NetworkContext snapshot(const QStringList &ipv4 = {});

    /// The presence bodies the platform received, each checked for a sound signature.
    QList<AgentPresenceRequest> presenceReports() const;
    /// The lines written through the Agent's logger, "D " or "E " before each.
    QStringList lines() const;
    /// How often a snapshot was asked for.
    int snapshotRequests() const;
    /// Forgets the log lines, the reporter's captures and the platform's calls so far.
    void clearRecords();

    /// Seconds since 1 January 2001 UTC of the clock's "now", plus `offset`.
    qint64 referenceSeconds(qint64 offset = 0) const;
    /// The time of day in the pinned zone, today.
    QDateTime localToday(int hour, int minute) const;

    TempEnvironment environment;
    /// The Agent's settings, over `environment`'s files; share them, never make new ones.
    Settings settings;
    LogCapture log;
    PlatformDouble platform;
    HttpSession session { loopbackSessionOptions() };
    RecordingCrashReporter recordingReporter;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const QTimeZone zone = QTimeZone(2 * 3600);
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::shared_ptr<FakeNetworkSource::State> networkState = std::make_shared<FakeNetworkSource::State>();
    std::shared_ptr<FakeMachineInfo::State> machineInfo = std::make_shared<FakeMachineInfo::State>();
    std::shared_ptr<FakeDisplayScanner::State> scanner = std::make_shared<FakeDisplayScanner::State>();
    FakeLockSource *lockSource = nullptr;
    FakeActivitySource *activity = nullptr;
    FakeDisplayChangeSource *displayChanges = nullptr;
    std::unique_ptr<Agent> agent;
};

/// A scan output line with a product name and an alphanumeric serial number.
QByteArray displayLine(const QString &productName, const QString &serial);

} // namespace ondrel::test
