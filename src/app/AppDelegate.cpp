// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"

#include "BuildInfo.h"
#include "async/DetachedTask.h"
#include "config/AgentIdentity.h"
#include "os/crash/CrashReporterOptions.h"
#include "os/hardware/SysfsMachineInfo.h"
#include "os/log/LogSubsystems.h"
#include "platform/KeyManager.h"
#include "wire/Error.h"

namespace ondrel {

AppDelegate::LoginItemControl AppDelegate::LoginItemControl::of(LoginItem item)
{
    // Each lambda holds its own copy of item, so the control stays usable after the argument is
    // gone.
    return { [item] { item.registerItem(); }, [item] { return item.status(); } };
}

AppDelegate::Services AppDelegate::Services::production(CrashReporter &crashReporter)
{
    return {
        &crashReporter,
        QString::fromLatin1(BuildInfo::bundleIdentifier),
        std::make_shared<SysfsMachineInfo>(),
        [](const QString &tag) { return KeyManager::loadKeyPair(tag); },
        &KeyManager::generateKeyPairInBackground,
        LoginItemControl::of(LoginItem()),
    };
}

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_logger(QString::fromLatin1(logSubsystems::launch), QStringLiteral("AppDelegate"))
{
    // Both pointers are dereferenced during the launch sequence without further checks.
    Q_ASSERT(m_services.crashReporter && m_services.machineInfo);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A second call does nothing: the launch sequence runs at most once per delegate.
    if (m_launched)
        return;
    // Set before the task starts, so a call made while the sequence runs is also ignored.
    m_launched = true;
    startDetached(runLaunchSequence(), m_logger, QStringLiteral("Launch sequence"));
}

QCoro::Task<> AppDelegate::runLaunchSequence()
{
    // Order matters: the crash reporter starts before its scope is configured, and the login-item
    // steps wait for the key pair.
    const QString id = identifier();
    startCrashReporter();
    configureScope(id);
    // The sequence's only await; the login-item steps and launchFinished come after the key pair
    // is loaded or generated.
    co_await makeAndDiscardKeyPair(id);
    registerLoginItem();
    writeLoginItemStatus();
    // Emitted even when the key or login-item step failed, since both catch their errors and only
    // log them.
    Q_EMIT launchFinished();
}

QString AppDelegate::identifier() const
{
    // An empty bundle identifier falls back to fallbackIdentifier.
    return m_services.bundleIdentifier.isEmpty() ? fallbackIdentifier : m_services.bundleIdentifier;
}

void AppDelegate::startCrashReporter()
{
    m_services.crashReporter->start([](CrashReporterOptions &options) {
        options.endpoint = CrashReporterOptions::buildEndpoint();
        options.environment = QStringLiteral("production");
        // 0.1 samples about one transaction in ten.
        options.tracesSampleRate = 0.1;
    });
}

void AppDelegate::configureScope(const QString &identifier)
{
    // Only the serial is wanted here: the Agent already runs the machine's display watch.
    const QString serial = m_services.machineInfo->serialNumber().value_or(QStringLiteral("unknown"));
    m_services.crashReporter->configureScope([&](CrashReporterScope &scope) {
        scope.setTag(QStringLiteral("bundleID"), identifier);
        scope.setTag(QStringLiteral("appName"), QStringLiteral("OndrelAgent"));
        scope.setTag(QStringLiteral("version"), agentVersion());
        scope.setTag(QStringLiteral("build"), agentBuild());
        scope.setTag(QStringLiteral("serial_number"), serial);
    });
}

// The identifier is taken by value: a reference parameter could dangle once the coroutine resumes
// after the await.
QCoro::Task<> AppDelegate::makeAndDiscardKeyPair(QString identifier)
{
    try {
        // A stored pair is loaded first; generation runs only when none is found.
        std::optional<KeyPair> pair = m_services.loadKeyPair(identifier);
        if (!pair)
            pair = co_await m_services.generateKeyPair(identifier);
        // Released here, unused: nothing keeps a key between launches.
    } catch (const std::exception &error) {
        // A failure in either load or generation is logged, and the launch goes on.
        m_logger.error(QStringLiteral("Failed to fetch or generate key pair: ") + describe(error));
    }
}

void AppDelegate::registerLoginItem()
{
    try {
        m_services.loginItem.registerItem();
        m_logger.info(QStringLiteral("Login item registered successfully."));
    } catch (const std::exception &error) {
        m_logger.error(QStringLiteral("Failed to register login item: ") + describe(error));
    }
}

void AppDelegate::writeLoginItemStatus()
{
    // Every status other than Enabled is logged as an error.
    if (m_services.loginItem.status() == LoginItem::Status::Enabled)
        m_logger.info(QStringLiteral("Login item is enabled."));
    else
        m_logger.error(QStringLiteral("Login item is disabled."));
}

} // namespace ondrel
