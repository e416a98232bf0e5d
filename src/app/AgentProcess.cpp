// SPDX-License-Identifier: MIT
#include "app/AgentProcess.h"

#include <QGuiApplication>

#include "agent/Agent.h"
#include "app/AgentEnd.h"
#include "app/ApplicationWindows.h"
#include "app/OndrelAgentApp.h"
#include "os/crash/CrashHandler.h"
#include "os/process/InstanceGuard.h"
#include "os/process/LibraryExit.h"
#include "os/log/SystemLogHandler.h"

namespace ondrel {

namespace {

std::optional<QByteArray> processEnvironment(const char *name)
{
    // Tells an unset variable from a set but empty one; qgetenv alone returns an empty array for
    // both.
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

bool isSetAndNotEmpty(const std::optional<QByteArray> &value)
{
    return value && !value->isEmpty();
}

SystemLog processLog()
{
    return SystemLog::agent(QStringLiteral("Process"));
}

} // namespace

std::optional<QByteArray> AgentProcess::platformFallback(const EnvironmentLookup &environment)
{
    // A platform the user chose always wins.
    if (isSetAndNotEmpty(environment("QT_QPA_PLATFORM")))
        return std::nullopt;
    // A Wayland session is left to Qt's own choice.
    if (isSetAndNotEmpty(environment("WAYLAND_DISPLAY")))
        return std::nullopt;
    // Qt tries the platforms in order: xcb first, offscreen when the X server cannot be reached.
    if (isSetAndNotEmpty(environment("DISPLAY")))
        return QByteArrayLiteral("xcb;offscreen");
    return QByteArrayLiteral("offscreen");
}

void AgentProcess::prepare()
{
    OndrelAgentApp::setProcessIdentity();
    SystemLogHandler::install();
    // Before the QApplication and everything after it: a library's exit() may come any time.
    if (!catchLibraryExit(&endForLibraryExit))
        processLog().warning(
            QStringLiteral("Cannot catch a library's exit: the process may crash on its way out"));
    // The variable is written only when a fallback exists: DISPLAY=":0" without WAYLAND_DISPLAY or
    // QT_QPA_PLATFORM gives "xcb;offscreen".
    if (const std::optional<QByteArray> platform = platformFallback(&processEnvironment))
        qputenv("QT_QPA_PLATFORM", *platform);
}

// Members are made in declaration order, so m_session exists before the crash reporter takes its
// address, and the settings before the Agent receives them.
AgentProcess::AgentProcess(InstanceGuard &instance)
    : m_crashReporter(CrashHandler::defaultDirectory(), &HttpCrashReporter::systemEnvironment, &m_session)
    // One watched Settings for the process, its copies handed out: the files are read again
    // only after they changed, and every holder sees the same cache.
    , m_settings(Settings::watched())
    , m_agent(std::make_unique<Agent>(
          AgentDependencies::production(m_session, m_crashReporter, m_settings, ApplicationWindows::onX11())))
{
    // The offscreen platform is what prepare() chose for no display (or what the user chose).
    const bool headless = QGuiApplication::platformName() == u"offscreen";
    if (headless)
        processLog().warning(QStringLiteral("Running without a display: no tray icon and no windows"));
    // Made in the body, not the initialiser list, because it needs the headless flag read from the
    // platform first.
    m_app = std::make_unique<OndrelAgentApp>(
        *m_agent, OndrelAgentApp::Environment::production(m_crashReporter, m_settings, headless));
    // A termination signal reaches the application's terminate(), the agent's only orderly way to
    // stop.
    QObject::connect(&m_terminationSignals, &TerminationSignals::terminationRequested, m_app.get(),
        &OndrelAgentApp::terminate);
    QObject::connect(
        &instance, &InstanceGuard::showRequested, m_app.get(), &OndrelAgentApp::showStatusWindow);
}

bool AgentProcess::claimInstance(InstanceGuard &instance)
{
    const SystemLog log = processLog();
    switch (instance.claim()) {
    case InstanceGuard::Claim::First:
        return true;
    // Without a guard the agent cannot detect a second copy, so it runs anyway, with a warning
    // that gives the guard's error.
    case InstanceGuard::Claim::Unguarded:
        log.warning(QStringLiteral("Cannot make sure that only one Ondrel Agent runs in this session (%1): "
                                   "starting anyway")
                        .arg(instance.errorString()));
        return true;
    case InstanceGuard::Claim::Asked:
        log.info(QStringLiteral("Ondrel Agent already runs in this session: asked it to show its window"));
        return false;
    case InstanceGuard::Claim::Unreachable:
        log.info(
            QStringLiteral("Ondrel Agent already runs in this session and did not answer: this start ends"));
        return false;
    }
    // Reached only for a value outside the four cases; this start then goes on as if it were the
    // first.
    return true;
}

AgentProcess::~AgentProcess() = default;

} // namespace ondrel
