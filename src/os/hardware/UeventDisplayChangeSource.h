// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

#include <optional>

#include "os/hardware/DisplayChangeSource.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class NetlinkSocket;
struct Uevent;

/**
 * Display changes from the kernel's device events of the DRM subsystem, read from a uevent
 * netlink socket on the main loop. A connector or card that appears is an addition, one that
 * goes away a removal, and a change (a monitor plugged into or pulled from a connector) is
 * reported with no flag. The display number is the card's index.
 *
 * Messages that do not come from the kernel or are malformed are ignored with a debug line.
 * When the socket cannot be opened it writes one error line and never emits.
 */
class UeventDisplayChangeSource final : public DisplayChangeSource
{
    Q_OBJECT

public:
    struct Change
    {
        int display;
        quint32 flags;
    };

    explicit UeventDisplayChangeSource(SystemLog log, QObject *parent = nullptr);
    ~UeventDisplayChangeSource() override;

    bool isAvailable() const;

    /// The display change an event stands for; none for events of other devices and actions.
    static std::optional<Change> displayChange(const Uevent &event);

private:
    void drain();
    void handleMessage(QByteArrayView message);

    SystemLog m_log;
    NetlinkSocket *m_socket;
};

} // namespace ondrel
