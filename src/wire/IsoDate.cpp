// SPDX-License-Identifier: MIT
#include "wire/IsoDate.h"

#include <QRegularExpression>
#include <QTimeZone>

#include "wire/JsonEncodeError.h"

namespace ondrel::IsoDate {

namespace {

enum class Fraction { Forbidden, Required };

// Only four-digit years can be written, and so read back.
bool hasFourDigitYear(const QDateTime &utc)
{
    const int year = utc.date().year();
    return year >= 1 && year <= 9999;
}

// QDateTime::fromString accepts far too much (no zone, a blank for "T", "+0200"), so the
// shape is checked first and only then are the fields read. Anchored at the very end:
// "$" alone would let a trailing line feed through.
std::optional<QDateTime> parse(QStringView text, Fraction fraction)
{
    static const QRegularExpression wholeShape(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})()(Z|[+-]\d{2}:\d{2}))")));
    static const QRegularExpression fractionShape(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{1,9})(Z|[+-]\d{2}:\d{2}))")));
    const QRegularExpression &shape = fraction == Fraction::Required ? fractionShape : wholeShape;
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const int hour = field(4);
    const int minute = field(5);
    const int second = field(6);
    int millisecond = 0;
    if (fraction == Fraction::Required)
        millisecond = match.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const QStringView zone = match.capturedView(8);
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const int zoneHours = zone.mid(1, 2).toInt();
        const int zoneMinutes = zone.mid(4, 2).toInt();
        if (zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        offsetSeconds = (zoneHours * 60 + zoneMinutes) * 60 * (zone.front() == u'-' ? -1 : 1);
    }
    // Worked out in UTC: a QTimeZone takes offsets up to 14 hours only, the form up to 23:59.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    // A moment that is written out again must read back: 0001-01-01T00:00:00+01:00 lies in year 0.
    if (!hasFourDigitYear(utc))
        return std::nullopt;
    return utc;
}

// The moment in UTC, when it can be written at all.
QDateTime writableUtc(const QDateTime &moment)
{
    if (!moment.isValid())
        throw JsonEncodeError(QStringLiteral("a date that is not set cannot be written"));
    const QDateTime utc = moment.toUTC();
    if (!hasFourDigitYear(utc))
        throw JsonEncodeError(QStringLiteral("a date outside the years 1 to 9999 cannot be written"));
    return utc;
}

} // namespace

QString formatWholeSeconds(const QDateTime &moment)
{
    const qint64 ms = writableUtc(moment).toMSecsSinceEpoch();
    // Truncate towards the earlier second, also before 1970.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString formatWithFraction(const QDateTime &moment)
{
    return writableUtc(moment).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<QDateTime> parseWholeSeconds(QStringView text)
{
    return parse(text, Fraction::Forbidden);
}

std::optional<QDateTime> parseWithFraction(QStringView text)
{
    return parse(text, Fraction::Required);
}

} // namespace ondrel::IsoDate
