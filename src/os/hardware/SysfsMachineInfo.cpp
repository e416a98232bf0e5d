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

// What firmware that was never given a serial number or product name carries in its place.
constexpr std::array<QStringView, 22> firmwarePlaceholders { u"To Be Filled By O.E.M.",
    u"To Be Filled By OEM", u"System Serial Number", u"Chassis Serial Number", u"System Product Name",
    u"System Version", u"Type1ProductConfigId", u"Default string", u"Not Specified", u"Not Applicable",
    u"Not Available", u"Not Provided", u"N/A", u"None", u"Empty", u"Unknown", u"OEM", u"O.E.M.", u"INVALID",
    u"123456789", u"0123456789", u"1234567890" };

bool isFirmwarePlaceholder(const QString &text)
{
    const auto named
        = [&text](QStringView placeholder) { return text.compare(placeholder, Qt::CaseInsensitive) == 0; };
    if (std::any_of(firmwarePlaceholders.begin(), firmwarePlaceholders.end(), named))
        return true;
    // "0000000", "XXXXXXXX"; a single character ("0") names no machine either.
    const QString folded = text.toCaseFolded();
    return std::all_of(folded.begin(), folded.end(), [&folded](QChar c) { return c == folded.front(); });
}

// The trimmed text, or none when it is blank or a placeholder.
std::optional<QString> firmwareValue(const QString &text)
{
    const QString value = trimmedOfControls(text);
    if (value.isEmpty() || isFirmwarePlaceholder(value))
        return std::nullopt;
    return value;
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
        // A placeholder is no serial; the next source may still have a real one.
        if (const std::optional<QString> text = readText(path)) {
            if (std::optional<QString> serial = firmwareValue(*text))
                return serial;
        }
    }
    return std::nullopt;
}

std::optional<QString> SysfsMachineInfo::model() const
{
    const std::optional<QString> text = readText(QStringLiteral("/class/dmi/id/product_name"));
    return text ? firmwareValue(*text) : std::nullopt;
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
