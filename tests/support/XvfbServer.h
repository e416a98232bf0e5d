// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

namespace ondrel::test {

/**
 * A virtual X server of the test's own on a free display, for as long as the object lives;
 * clicks are sent to it with xdotool. When Xvfb cannot be started, error() says why (tests
 * skip with it).
 */
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    /// ":<number>"
    QString display() const { return m_display; }

    /// Presses and releases a physical pointer button; true when xdotool did so.
    bool click(int button) const;
    /// Ends the server now, as a crash or a logout would.
    void kill();

    /// A display name on which no X server listens.
    static QString unusedDisplay();

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};

} // namespace ondrel::test
