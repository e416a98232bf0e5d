// SPDX-License-Identifier: MIT
#include "os/hardware/Uevent.h"

namespace ondrel {

// The first zero-separated part is the "ACTION@DEVPATH" header and each later part a KEY=VALUE
// field; a key that appears twice keeps its last value, since QMap::insert replaces it.
std::optional<Uevent> Uevent::parse(QByteArrayView message)
{
    // The final zero byte ends the last field; without it the message was cut short.
    if (!message.endsWith('\0'))
        return std::nullopt;
    // Dropping the final terminator keeps split from adding an empty last part: "add@/x\0A=b\0"
    // becomes ["add@/x", "A=b"].
    const QList<QByteArray> parts = message.chopped(1).toByteArray().split('\0');

    Uevent event;
    const QByteArray &header = parts.first();
    const qsizetype at = header.indexOf('@');
    // The '@' must be present and neither first nor last, so both action and devpath are
    // non-empty.
    if (at <= 0 || at == header.size() - 1)
        return std::nullopt;
    event.action = header.first(at);
    event.devpath = header.sliced(at + 1);

    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &field = parts.at(i);
        const qsizetype equals = field.indexOf('=');
        // A field with no '=' or an empty key fails the whole message; an empty value is allowed.
        if (equals <= 0)
            return std::nullopt;
        event.fields.insert(field.first(equals), field.sliced(equals + 1));
    }
    // A missing ACTION or DEVPATH field reads as empty, which never equals the non-empty header
    // parts, so it is rejected too.
    if (event.fields.value("ACTION") != event.action || event.fields.value("DEVPATH") != event.devpath)
        return std::nullopt;
    return event;
}

} // namespace ondrel
