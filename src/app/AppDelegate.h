// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "os/crash/CrashReporter.h"
#include "os/desktop/LoginItem.h"
#include "os/hardware/MachineInfo.h"
#include "os/log/SystemLog.h"
#include "platform/KeyPair.h"

namespace ondrel {

/**
 * The launch sequence: the crash reporter started with its options and tags, a key pair
 * looked up or made and thrown away, and the login item registered and its status written.
 * Nothing in it stops the launch; failures are logged and the sequence goes on.
 */
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    /// Used when the build carries no application identifier.
    static inline const QString fallbackIdentifier = QStringLiteral("app.ondrel.OndrelAgent");

    /// The login item as the launch uses it; the production one is an XDG autostart entry.
    struct LoginItemControl
    {
        /// Throws LoginItemError (or any std::exception) when registration fails.
        std::function<void()> registerItem;
        std::function<LoginItem::Status()> status;

        static LoginItemControl of(LoginItem item);
    };

    struct Services
    {
        /// Never null; outlives the delegate.
        CrashReporter *crashReporter = nullptr;
        /// The application identifier of this build; empty: fallbackIdentifier.
        QString bundleIdentifier;
        /// Read only for the serial number; never null.
        std::shared_ptr<const MachineInfo> machineInfo;
        std::function<std::optional<KeyPair>(const QString &tag)> loadKeyPair;
        /// Must not block the event loop (RSA generation takes a while).
        std::function<QCoro::Task<KeyPair>(QString tag)> generateKeyPair;
        LoginItemControl loginItem;

        /// The real reporter's partners: firmware serial, key manager, autostart entry.
        static Services production(CrashReporter &crashReporter);
    };

    explicit AppDelegate(Services services, QObject *parent = nullptr);

    /// Starts the launch sequence; once per process (later calls do nothing).
    void applicationDidFinishLaunching();
    /// The sequence itself; catches what it calls, so it never throws.
    QCoro::Task<> runLaunchSequence();

    enum class TerminateReply { Now };
    /// Every terminate request is answered at once: nothing is waited for.
    TerminateReply applicationShouldTerminate() const { return TerminateReply::Now; }

    const SystemLog &logger() const { return m_logger; }

Q_SIGNALS:
    /// The launch sequence has run to its end.
    void launchFinished();

private:
    QString identifier() const;
    void startCrashReporter();
    void configureScope(const QString &identifier);
    QCoro::Task<> makeAndDiscardKeyPair(QString identifier);
    void registerLoginItem();
    void writeLoginItemStatus();

    Services m_services;
    SystemLog m_logger;
    bool m_launched = false;
};

} // namespace ondrel
