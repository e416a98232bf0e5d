// SPDX-License-Identifier: MIT
// Kernel uevent messages, against a reading written from the kernel's format
// ("ACTION@DEVPATH", then KEY=VALUE fields, each ended by a zero byte), and the display
// change each stands for, against the names the DRM subsystem gives ("card<n>" and its
// connectors "card<n>-<connector>").
#include <QByteArray>
#include <QList>
#include <QMap>

#include <optional>

#include "os/hardware/DisplayChangeSource.h"
#include "os/hardware/Uevent.h"
#include "os/hardware/UeventDisplayChangeSource.h"
#include "support/FuzzCheck.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// The message must end in a zero byte, and cutting at each one gives the header and then one part
// per field. For example, add@/x, ACTION=add and DEVPATH=/x, each followed by a zero byte, give
// three parts.
std::optional<Uevent> referenceUevent(const QByteArray &message)
{
    if (message.isEmpty() || message.back() != '\0')
        return std::nullopt;
    QList<QByteArray> parts;
    qsizetype start = 0;
    for (qsizetype at = 0; at < message.size(); ++at) {
        if (message[at] == '\0') {
            parts.append(message.sliced(start, at - start));
            start = at + 1;
        }
    }
    // parts holds at least one entry here, since the last byte is a zero.
    const QByteArray &header = parts.front();
    const qsizetype at = header.indexOf('@');
    // Refuses a header with no @ (index -1), an empty action (index 0) or an empty devpath.
    if (at < 1 || at + 1 >= header.size())
        return std::nullopt;
    Uevent event { header.first(at), header.sliced(at + 1), {} };
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf('=');
        // A field fails when it has no = or an empty key, and so does the empty part that two zero
        // bytes in a row make.
        if (equals < 1)
            return std::nullopt;
        // A repeated key keeps its last value, since QMap::insert replaces.
        event.fields.insert(parts[i].first(equals), parts[i].sliced(equals + 1));
    }
    // ACTION and DEVPATH must be present as fields and agree with the header.
    if (!event.fields.contains("ACTION") || event.fields.value("ACTION") != event.action
        || !event.fields.contains("DEVPATH") || event.fields.value("DEVPATH") != event.devpath)
        return std::nullopt;
    return event;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// The card number of a DRM device name: "card", one to nine digits, and optionally "-" and
/// a connector name (one line).
std::optional<int> referenceCard(const QByteArray &name)
{
    if (!name.startsWith("card"))
        return std::nullopt;
    qsizetype end = 4;
    while (end < name.size() && isDigit(name[end]))
        ++end;
    const qsizetype digits = end - 4;
    // At most nine digits, so toInt always fits in an int; leading zeros are allowed, so card007
    // gives 7.
    if (digits < 1 || digits > 9)
        return std::nullopt;
    const QByteArray rest = name.sliced(end);
    // A suffix must be - followed by at least one more byte, with no line break: card0-HDMI-A-1
    // passes, while card0- and card0x fail.
    if (!rest.isEmpty() && (rest.size() < 2 || rest.front() != '-' || rest.contains('\n')))
        return std::nullopt;
    return name.sliced(4, digits).toInt();
}

std::optional<UeventDisplayChangeSource::Change> referenceChange(const Uevent &event)
{
    if (event.fields.value("SUBSYSTEM") != "drm")
        return std::nullopt;
    // The name is the part of devpath after its last /, or the whole devpath when it has none.
    const std::optional<int> card = referenceCard(event.devpath.sliced(event.devpath.lastIndexOf('/') + 1));
    if (!card)
        return std::nullopt;
    // Only add, remove and change count as display changes, and change carries no flags.
    if (event.action == "add")
        return UeventDisplayChangeSource::Change { *card, DisplayChangeSource::addFlag };
    if (event.action == "remove")
        return UeventDisplayChangeSource::Change { *card, DisplayChangeSource::removeFlag };
    if (event.action == "change")
        return UeventDisplayChangeSource::Change { *card, 0 };
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray message = bytesOf(data, size);
    // Percent-encoded so that zero bytes and other unprintable bytes show in the failure text.
    const QString shown = QString::fromLatin1(message.toPercentEncoding());
    const std::optional<Uevent> event = Uevent::parse(message);
    const std::optional<Uevent> expected = referenceUevent(message);
    check(event.has_value() == expected.has_value(),
        event ? "a message outside the uevent format was read" : "a uevent was refused", shown);
    if (!event)
        return 0;
    check(event->action == expected->action && event->devpath == expected->devpath
            && event->fields == expected->fields,
        "a uevent was read otherwise", shown);

    const auto change = UeventDisplayChangeSource::displayChange(*event);
    const auto expectedChange = referenceChange(*event);
    // Display and flags are compared only when both sides found a change.
    check(change.has_value() == expectedChange.has_value()
            && (!change
                || (change->display == expectedChange->display && change->flags == expectedChange->flags)),
        change ? "an event was taken for a display change it is not" : "a display change was missed", shown);
    return 0;
}
