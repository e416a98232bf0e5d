// SPDX-License-Identifier: MIT
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/hardware/Uevent.h"
#include "os/hardware/UeventDisplayChangeSource.h"
#include "support/LogCapture.h"
#include "support/NetworkNamespace.h"
#include "support/StateWait.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"

using namespace ondrel;

namespace {

const QString category = QStringLiteral("MachineState");

// Builds a message in kernel uevent layout: an "action@devpath" header, then NUL-terminated
// KEY=value fields, ending with a SEQNUM field.
QByteArray kernelMessage(const QByteArray &action, const QByteArray &devpath, const QByteArray &subsystem,
    const QByteArray &extra = {})
{
    QByteArray message = action + '@' + devpath + '\0';
    message += "ACTION=" + action + '\0';
    message += "DEVPATH=" + devpath + '\0';
    message += "SUBSYSTEM=" + subsystem + '\0';
    // extra must bring its own trailing NUL, which is why callers pass an explicit length.
    message += extra;
    message += QByteArrayLiteral("SEQNUM=4711") + '\0';
    return message;
}

// A devpath ending in card0, so its display index is 0.
const QByteArray card0 = QByteArrayLiteral("/devices/pci0000:00/0000:00:02.0/drm/card0");

// "malformed", "none" or "<display>:<flags>".
QString outcome(const QByteArray &message)
{
    const std::optional<Uevent> event = Uevent::parse(message);
    if (!event)
        return QStringLiteral("malformed");
    const auto change = UeventDisplayChangeSource::displayChange(*event);
    if (!change)
        return QStringLiteral("none");
    // Flags are printed as integers. In the rows below a change gives 0, an add 16 and a remove
    // 32.
    return QStringLiteral("%1:%2").arg(change->display).arg(change->flags);
}

// A uevent socket of this process, sending as itself rather than as the kernel.
class UeventSender
{
public:
    // If the socket call fails, m_fd stays negative. The destructor then skips close, and sendto
    // fails with an errno.
    UeventSender()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT))
    { }
    ~UeventSender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    UeventSender(const UeventSender &) = delete;
    UeventSender &operator=(const UeventSender &) = delete;

    /// 0 or the errno of the failure.
    int sendToKernelGroup(const QByteArray &message) const
    {
        // Zero-initialised, so nl_pid is 0 and only the group set below addresses the message.
        sockaddr_nl group {};
        group.nl_family = AF_NETLINK;
        group.nl_groups = 1;
        const ssize_t sent = ::sendto(m_fd, message.constData(), size_t(message.size()), 0,
            reinterpret_cast<const sockaddr *>(&group), sizeof group);
        // errno is read straight after sendto, before any other call can change it.
        return sent < 0 ? errno : 0;
    }

private:
    int m_fd;
};

} // namespace

class UeventDisplayChangeSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char *name, const QByteArray &message, const char *expected) {
            QTest::newRow(name) << message << QString::fromLatin1(expected);
        };
        // A change on card0 counts without any particular extra field; HOTPLUG=1 is simply carried
        // along.
        row("monitor plugged into a connector",
            kernelMessage("change", card0, "drm", QByteArray("HOTPLUG=1\0", 10)), "0:0");
        // For a connector below card1, the display index comes from the card folder, not the
        // connector's name.
        row("connector added",
            kernelMessage("add", "/devices/platform/vkms/drm/card1/card1-Virtual-1", "drm"), "1:16");
        // Multi-digit card indexes are read whole: card12 gives 12.
        row("card removed", kernelMessage("remove", "/devices/x/drm/card12", "drm"), "12:32");
        // A value may itself contain '=' without making the message malformed.
        row("value holding an equals sign", kernelMessage("change", card0, "drm", QByteArray("K=a=b\0", 6)),
            "0:0");
        row("render node", kernelMessage("add", "/devices/x/drm/renderD128", "drm"), "none");
        row("card without index", kernelMessage("add", "/devices/x/drm/card", "drm"), "none");
        // The name after "card" must be digits right to its end; a trailing newline makes it no
        // card.
        row("card name with a line break after it", kernelMessage("add", card0 + '\n', "drm"), "none");
        row("other subsystem", kernelMessage("change", "/devices/virtual/net/lo", "net"), "none");
        // Only the actions add, change and remove produce a change; bind gives none.
        row("other action", kernelMessage("bind", card0, "drm"), "none");

        const QByteArray good = kernelMessage("change", card0, "drm");
        row("empty", QByteArray(), "malformed");
        row("only a zero byte", QByteArray(1, '\0'), "malformed");
        // Dropping the final NUL leaves the last field unterminated.
        row("cut short", good.chopped(1), "malformed");
        // A message without the "action@devpath" header is refused.
        row("no header", good.sliced(good.indexOf('\0') + 1), "malformed");
        // Messages relayed by udev start with "libudev" instead of a header and are refused, so
        // only the kernel's own format passes.
        row("udev's rebroadcast", QByteArrayLiteral("libudev") + '\0' + good.sliced(good.indexOf('\0') + 1),
            "malformed");
        row("empty action", QByteArrayLiteral("@") + card0 + '\0', "malformed");
        row("field without value separator", good + "GARBAGE" + '\0', "malformed");
        // The header says remove while the ACTION field says change; the disagreement makes it
        // malformed.
        row("header and fields disagree",
            QByteArrayLiteral("remove@") + card0 + '\0' + good.sliced(good.indexOf('\0') + 1), "malformed");
        // A header alone, with no fields, is refused.
        row("no fields", QByteArrayLiteral("change@") + card0 + '\0', "malformed");
    }

    void messages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, expected);
        QCOMPARE(outcome(message), expected);
    }

    void onlyTheKernelIsHeard()
    {
        // Runs inside a fresh network namespace with private mounts, and mounts a sysfs there for
        // the loopback device.
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const std::optional<QString> sysfs = ns.mountSysfs();
        QVERIFY(sysfs);
        const test::LogCapture capture;
        // Created before any event is triggered so the source is already listening.
        UeventDisplayChangeSource source(test::testLog(category));
        QVERIFY(source.isAvailable());
        QSignalSpy changes(&source, &DisplayChangeSource::displayReconfigured);

        // A real kernel event, of this namespace's loopback: heard, parsed, and not a display's.
        QFile trigger(*sysfs + QStringLiteral("/class/net/lo/uevent"));
        // Writing "change" to a device's uevent file makes the kernel send a change event for that
        // device.
        QVERIFY(trigger.open(QIODevice::WriteOnly));
        QVERIFY(trigger.write("change") > 0);
        trigger.close();

        // A process posing as the kernel with a display event, after it.
        const UeventSender sender;
        // If the system refuses the send, the test is skipped with the errno's text, since nothing
        // would reach the source.
        const int error = sender.sendToKernelGroup(kernelMessage("add", card0, "drm"));
        if (error != 0)
            QSKIP(qPrintable(QStringLiteral("cannot send to the uevent group: ") + qt_error_string(error)));

        // Waits for exactly one debug line: the kernel's loopback event is parsed without logging,
        // while the impostor's is logged and dropped.
        QTRY_COMPARE_WITH_TIMEOUT(capture.messages(category, QtDebugMsg).size(), 1, test::kStateWaitMs);
        QVERIFY(capture.messages(category, QtDebugMsg)
                    .first()
                    .startsWith(QStringLiteral("Ignoring a uevent not sent by the kernel")));
        // Neither event may report a display change.
        QCOMPARE(changes.size(), 0);
    }
};

ONDREL_TEST(UeventDisplayChangeSourceTest)
#include "tst_UeventDisplayChangeSource.moc"
