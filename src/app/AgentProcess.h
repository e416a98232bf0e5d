// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

#include "config/Settings.h"
#include "os/crash/HttpCrashReporter.h"
#include "os/net/HttpSession.h"
#include "os/process/TerminationSignals.h"

namespace ondrel {

class Agent;
class InstanceGuard;
class OndrelAgentApp;

/**
 * The running agent's production objects, in the order they are made: the termination
 * signals, the HTTP session (platform calls, web-content checks, crash reports), the crash reporter, the
 * settings, the Agent and the application object over it. Made once, after the QApplication and only by the
 * process that holds the session's one-agent guard (claimInstance()); never destroyed (the process ends by
 * exitImmediately()).
 */
class AgentProcess
{
public:
    using EnvironmentLookup = std::function<std::optional<QByteArray>(const char *name)>;

    /**
     * First thing in main(), on the main thread: the process identity, the log handler, and
     * from then on whoever calls exit() ends the agent through endForLibraryExit() before
     * anything is destroyed (so main() must not return either); then the display choice for
     * the QApplication.
     */
    static void prepare();

    /**
     * The Qt platform to ask for, when the user chose none: without any display the agent
     * runs headless ("offscreen", reporting without a tray); on X11 it falls back to that
     * when the X server cannot be reached. None: leave Qt's own choice.
     */
    static std::optional<QByteArray> platformFallback(const EnvironmentLookup &environment);

    /**
     * Before the AgentProcess: takes `instance`, or asks the agent that runs in this session
     * to show its window, and logs which. False: another agent runs, this process ends.
     */
    static bool claimInstance(InstanceGuard &instance);

    /// `instance` was claimed and outlives the process object: a second start's request to
    /// show the window reaches the application through it.
    explicit AgentProcess(InstanceGuard &instance);
    ~AgentProcess();
    AgentProcess(const AgentProcess &) = delete;
    AgentProcess &operator=(const AgentProcess &) = delete;

private:
    TerminationSignals m_terminationSignals;
    HttpSession m_session;
    HttpCrashReporter m_crashReporter;
    Settings m_settings;
    std::unique_ptr<Agent> m_agent;
    std::unique_ptr<OndrelAgentApp> m_app;
};

} // namespace ondrel
