// SPDX-License-Identifier: MIT
#include "os/hardware/SysfsDisplayScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "os/hardware/DisplayScanError.h"
#include "os/hardware/Edid.h"

namespace ondrel {

namespace {

// A base block and up to 255 extension blocks.
constexpr qint64 maxEdidSize = 256 * Edid::blockSize;

std::optional<QByteArray> readFile(const QString &path, qint64 maxSize, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    // sysfs reports no size for these files: read to the end, within a bound.
    const QByteArray bytes = file.read(maxSize);
    // Tells a failed read apart from a short one, which is simply the whole file.
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

// The line format ends a text value at '"' and the dictionary at '}'.
QString lineSafe(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    // Quotes, braces and unprintable characters (a line feed would split the line) are dropped:
    // A"B}C gives ABC; trimming then removes the descriptor's padding blanks.
    for (const QChar c : text) {
        if (c != u'"' && c != u'}' && c.isPrint())
            safe += c;
    }
    return safe.trimmed();
}

} // namespace

SysfsDisplayScanner::SysfsDisplayScanner(SystemLog log, QString sysfsRoot)
    : m_log(std::move(log))
    , m_sysfsRoot(std::move(sysfsRoot))
{ }

QByteArray SysfsDisplayScanner::scan()
{
    // With a root of /sys this is /sys/class/drm.
    const QString drmPath = m_sysfsRoot + QStringLiteral("/class/drm");
    const QFileInfo drm(drmPath);
    // No drm folder means no display is known: an empty result, not an error; a drm entry that
    // cannot be listed throws instead.
    if (!drm.exists())
        return {};
    if (!drm.isDir() || !drm.isReadable())
        throw DisplayScanError(QStringLiteral("cannot list %1").arg(drmPath));

    // Only connectors match, such as card0-HDMI-A-1; card0 itself has no dash after its number and
    // is skipped.
    static const QRegularExpression connectorName(QStringLiteral("^card\\d+-.+$"));
    const QDir dir(drmPath);
    QByteArray output;
    // Sorted by name, so the same displays give the same lines in the same order at each scan.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!connectorName.match(name).hasMatch())
            continue;
        if (const std::optional<QByteArray> line = connectorLine(dir.filePath(name), name))
            output += *line + '\n';
    }
    return output;
}

std::optional<QByteArray> SysfsDisplayScanner::connectorLine(const QString &path, const QString &name) const
{
    QString problem;
    // Only a status of "connected", its line feed trimmed, goes on; other statuses are skipped
    // without a log line, while read failures are logged at debug level.
    const std::optional<QByteArray> status = readFile(path + QStringLiteral("/status"), 64, &problem);
    if (!status) {
        m_log.debug(QStringLiteral("Display %1 skipped: cannot read its status: %2").arg(name, problem));
        return std::nullopt;
    }
    if (status->trimmed() != "connected")
        return std::nullopt;

    const std::optional<QByteArray> bytes = readFile(path + QStringLiteral("/edid"), maxEdidSize, &problem);
    if (!bytes) {
        m_log.debug(QStringLiteral("Display %1 skipped: cannot read its EDID: %2").arg(name, problem));
        return std::nullopt;
    }
    // Only the base block is parsed; extension blocks read with it are ignored.
    const std::optional<Edid> edid = Edid::parse(*bytes, &problem);
    if (!edid) {
        m_log.debug(QStringLiteral("Display %1 skipped: broken EDID: %2").arg(name, problem));
        return std::nullopt;
    }
    return renderLine(*edid);
}

QByteArray SysfsDisplayScanner::renderLine(const Edid &edid)
{
    QStringList keys;
    // Each key is written only when known after cleaning; a serial number of 0 means none was
    // given.
    if (const QString name = lineSafe(edid.productName); !name.isEmpty())
        keys += QStringLiteral("\"ProductName\"=\"%1\"").arg(name);
    if (const QString serial = lineSafe(edid.serialText); !serial.isEmpty())
        keys += QStringLiteral("\"AlphanumericSerialNumber\"=\"%1\"").arg(serial);
    if (edid.serialNumber != 0)
        keys += QStringLiteral("\"SerialNumber\"=%1").arg(edid.serialNumber);
    // With only a name X the line is "DisplayAttributes" =
    // {"ProductAttributes"={"ProductName"="X"}; with nothing known the inner braces are empty.
    const QString line
        = QStringLiteral("\"DisplayAttributes\" = {\"ProductAttributes\"={") + keys.join(u',') + u'}';
    return line.toUtf8();
}

} // namespace ondrel
