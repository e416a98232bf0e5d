// SPDX-License-Identifier: MIT
#include "os/hardware/SysfsMachineInfo.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace ondrel {

namespace {

// Firmware strings are short; a bound keeps a strange file from being read whole.
constexpr qint64 maxAttributeSize = 4096;

QString trimmedOfControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto trims = [](QChar c) { return c.category() == QChar::Other_Control || c.isSpace(); };
    while (begin < end && trims(text.at(begin)))
        ++begin;
    while (end > begin && trims(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// What firmware that was never given a serial number carries in its place.
constexpr std::array<QStringView, 6> serialPlaceholders { u"To Be Filled By O.E.M.", u"System Serial Number",
    u"Default string", u"Not Specified", u"Not Applicable", u"None" };

bool isPlaceholderSerial(const QString &serial)
{
    const auto named = [&serial](QStringView placeholder) {
        return serial.compare(placeholder, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(serialPlaceholders.begin(), serialPlaceholders.end(), named))
        return true;
    // "0000000", "XXXXXXXX"; a single character ("0") identifies no machine either.
    const QString folded = serial.toCaseFolded();
    return std::all_of(folded.begin(), folded.end(), [&folded](QChar c) { return c == folded.front(); });
}

} // namespace

SysfsMachineInfo::SysfsMachineInfo(QString sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot))
{ }

std::optional<QString> SysfsMachineInfo::serialNumber() const
{
    for (const QString &path : { QStringLiteral("/class/dmi/id/product_serial"),
             QStringLiteral("/firmware/devicetree/base/serial-number") }) {
        // Device-tree strings end in a zero byte, DMI attributes in a line feed.
        if (const std::optional<QString> text = readText(path)) {
            // A placeholder is no serial; the next source may still have a real one.
            if (const QString serial = trimmedOfControls(*text);
                !serial.isEmpty() && !isPlaceholderSerial(serial))
                return serial;
        }
    }
    return std::nullopt;
}

std::optional<QString> SysfsMachineInfo::model() const
{
    const std::optional<QString> text = readText(QStringLiteral("/class/dmi/id/product_name"));
    return text ? nonEmpty(trimmedOfControls(*text)) : std::nullopt;
}

// None when the file cannot be read or is not UTF-8.
std::optional<QString> SysfsMachineInfo::readText(const QString &relativePath) const
{
    QFile file(m_sysfsRoot + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxAttributeSize);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace ondrel
