// SPDX-License-Identifier: MIT
#include "os/crash/CrashReportEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QUuid>

#include <utility>

namespace ondrel {

namespace {

using Members = QList<std::pair<QString, QByteArray>>;

// Encodes one JSON value as compact text: QJsonDocument serializes only arrays and objects, so the
// value is wrapped in a one-element array and the brackets are cut off. For the string a"b, the
// array text ["a\"b"] becomes "a\"b".
QByteArray encoded(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // Compact array text always starts with '[' and ends with ']', so dropping one byte at each
    // end leaves exactly the value's own encoding.
    return array.sliced(1, array.size() - 2);
}

// QJsonObject sorts its keys; the tags must keep the order they were set in.
QByteArray orderedObject(const Members &members)
{
    // Writes the object by hand from values that are already encoded, so members come out in list
    // order. A key that appears twice in the list is written twice.
    QByteArray text = "{";
    for (const auto &[key, value] : members) {
        // A size above one means a member is already written, so every member but the first gets a
        // comma before it.
        if (text.size() > 1)
            text += ',';
        // Only the key is encoded here. The value must already be JSON text, as returned by
        // encoded() or orderedObject().
        text += encoded(key) + ':' + value;
    }
    return text + '}';
}

} // namespace

// Each event gets a fresh random UUID, written as 32 hex digits without braces or dashes.
CrashReportEvent::CrashReportEvent(Level level, const QDateTime &at)
    : m_eventId(QUuid::createUuid().toString(QUuid::Id128))
    , m_timestamp(at)
    , m_level(level)
{ }

CrashReportEvent CrashReportEvent::message(const QString &text, const QDateTime &at)
{
    // Only a message event sets m_message. m_exception stays empty, so toJson writes no exception
    // member for it.
    CrashReportEvent event(Level::info, at);
    event.m_message = text;
    return event;
}

CrashReportEvent CrashReportEvent::error(const ReportedError &error, const QDateTime &at)
{
    CrashReportEvent event(Level::error, at);
    event.m_exception = error;
    return event;
}

// Only this factory keeps frames, and toJson writes them only for the fatal level.
CrashReportEvent CrashReportEvent::fatal(
    const ReportedError &error, const QDateTime &at, const QStringList &frames)
{
    CrashReportEvent event(Level::fatal, at);
    event.m_exception = error;
    event.m_frames = frames;
    return event;
}

QString CrashReportEvent::levelName(Level level)
{
    switch (level) {
    case Level::info:
        return QStringLiteral("info");
    case Level::error:
        return QStringLiteral("error");
    case Level::fatal:
        break;
    }
    // The return after the switch serves fatal and any value outside the enum, so every level gets
    // a name.
    return QStringLiteral("fatal");
}

QByteArray CrashReportEvent::toJson(const QString &environment, const CrashReporterScope::Tags &tags) const
{
    // Tag values are encoded one by one in the scope's order and joined by orderedObject, keeping
    // the order in which they were first set.
    Members tagMembers;
    for (const auto &[key, value] : tags)
        tagMembers.append({ key, encoded(value) });

    Members members {
        { QStringLiteral("event_id"), encoded(m_eventId) },
        { QStringLiteral("timestamp"),
            encoded(m_timestamp.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))) },
        { QStringLiteral("level"), encoded(levelName(m_level)) },
        { QStringLiteral("environment"), encoded(environment) },
        { QStringLiteral("tags"), orderedObject(tagMembers) },
    };
    // An event from message() has only a message and one from error() or fatal() only an
    // exception. Neither member is written when it is absent.
    if (m_message)
        members.append({ QStringLiteral("message"), encoded(*m_message) });
    if (m_exception) {
        Members exception { { QStringLiteral("type"), encoded(m_exception->type) },
            { QStringLiteral("value"), encoded(m_exception->value) } };
        // Frames are written only at the fatal level, so an error event never carries a frames
        // member.
        if (m_level == Level::fatal)
            exception.append({ QStringLiteral("frames"), encoded(QJsonArray::fromStringList(m_frames)) });
        members.append({ QStringLiteral("exception"), orderedObject(exception) });
    }
    return orderedObject(members);
}

} // namespace ondrel
