// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>

namespace ondrel::test {

/**
 * A private X server (Xvfb) on a free display number for its lifetime, optionally with a
 * system tray host (trayer, an XEmbed tray docked along the top right) so that tray icons of
 * programs on that display can show. Programs reach it through environment(); the session's
 * own connection serves screenshots; clicks are sent with xdotool. Use ONDREL_START_XVFB (or
 * ONDREL_REQUIRE_XVFB for a session made earlier) in a test: it skips when Xvfb (or the tray
 * host) is not installed.
 */
class XvfbSession
{
public:
    // Not "None": Xlib.h defines that as a macro, and tests include both.
    enum class TrayHost { Absent, Trayer };

    explicit XvfbSession(TrayHost trayHost = TrayHost::Absent, QSize screenSize = QSize(1024, 768));
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool isRunning() const { return m_display != nullptr; }
    /// Why the session cannot run here (a program is not installed); empty when it can.
    QString skipReason() const { return m_skipReason; }
    /// What went wrong starting it.
    QString error() const { return m_error; }

    /// ":N".
    QString displayName() const { return m_displayName; }
    QSize screenSize() const { return m_screenSize; }
    /// `base` with DISPLAY pointing here and Qt told to use X11 (not Wayland, not offscreen).
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    /// Whether a tray host owns this screen's system tray selection.
    bool hasTrayHost() const;
    /// The screen, or the part of it in `area`, as it is now.
    QImage screenshot(QRect area = QRect()) const;
    /// Presses and releases a physical pointer button; true when xdotool did so.
    bool click(int button) const;
    /// Presses a physical pointer button and holds it, for a drag; true when xdotool did so.
    bool press(int button) const;
    /// Lets a held pointer button go; true when xdotool did so.
    bool release(int button) const;
    /// Moves the pointer to `from`, presses `button`, moves to `to` and lets go there, all in
    /// one go, as fast as the server takes it; true when xdotool did so.
    bool drag(QPoint from, QPoint to, int button) const;
    /// Ends the server (and the tray host) now, as a crash or a logout would.
    void kill();

    /// A display name on which no X server listens.
    static QString unusedDisplay();

private:
    bool startServer();
    bool startTrayHost();
    bool waitFor(const std::function<bool()> &condition, int milliseconds) const;
    bool runXdotool(const QStringList &arguments) const;
    static void stop(QProcess &process);

    QSize m_screenSize;
    QString m_displayName;
    QString m_skipReason;
    QString m_error;
    QProcess m_server;
    QProcess m_trayHost;
    struct DisplayCloser
    {
        void operator()(void *display) const;
    };
    std::unique_ptr<void, DisplayCloser> m_display; // an Xlib Display, kept out of this header
};

} // namespace ondrel::test

/// Skips the test when `session` lacks Xvfb or the tray host and fails it when the server did not start.
#define ONDREL_REQUIRE_XVFB(session)               \
    if (!(session).skipReason().isEmpty())         \
        QSKIP(qPrintable((session).skipReason())); \
    QVERIFY2((session).isRunning(), qPrintable(QStringLiteral("Xvfb: ") + (session).error()))

/// Declares `name`, a running XvfbSession (constructed from the further arguments, if any);
/// skips or fails the test as ONDREL_REQUIRE_XVFB does.
#define ONDREL_START_XVFB(name, ...)                \
    ondrel::test::XvfbSession name { __VA_ARGS__ }; \
    ONDREL_REQUIRE_XVFB(name)
