// SPDX-License-Identifier: MIT
// The strict date forms, against a reading of the shape character by character and the
// calendar worked out by hand: both must accept the same texts and find the same moment.
#include <QDateTime>
#include <QString>

#include <optional>

#include "support/FuzzCheck.h"
#include "wire/IsoDate.h"

using namespace ondrel;
using namespace ondrel::fuzz;

namespace {

// Selects between the two strict forms: without a fraction, or with a fraction of one to nine
// digits.
enum class Form { WholeSeconds, WithFraction };

constexpr qint64 kMsPerDay = 86'400'000;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Counts years from March, so the leap day falls at the end of a counted year. Example:
    // 1970-01-01 gives era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 × 146097 +
    // 135080 − 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Rounds the era toward minus infinity for negative years, since integer division truncates
    // toward zero.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month must be 1 to 12; referenceMoment checks the range before it calls this.
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

class ShapeReader
{
public:
    explicit ShapeReader(QStringView text)
        : m_text(text)
    { }

    // Advances one character even when the character does not match; callers abandon the parse
    // after any failure, so the lost position does not matter.
    bool literal(char16_t c) { return m_at < m_text.size() && m_text[m_at++] == c; }
    std::optional<int> digits(int count)
    {
        int value = 0;
        // Requires exactly `count` digits; a text that runs short or holds a non-digit gives no
        // value.
        for (int i = 0; i < count; ++i, ++m_at) {
            if (m_at >= m_text.size() || m_text[m_at] < u'0' || m_text[m_at] > u'9')
                return std::nullopt;
            value = value * 10 + (m_text[m_at].unicode() - u'0');
        }
        return value;
    }
    /// The first three of one to nine digits, as milliseconds.
    std::optional<int> fraction()
    {
        int count = 0;
        int ms = 0;
        // Reads every digit, but only the first three count, and the rest are cut off without
        // rounding. Example: ".5" gives 500 and ".1239" gives 123.
        while (m_at < m_text.size() && m_text[m_at] >= u'0' && m_text[m_at] <= u'9') {
            if (count < 3)
                ms = ms * 10 + (m_text[m_at].unicode() - u'0');
            ++count;
            ++m_at;
        }
        if (count < 1 || count > 9)
            return std::nullopt;
        for (; count < 3; ++count)
            ms *= 10;
        return ms;
    }
    std::optional<char16_t> next()
    {
        // Returns the current character and moves past it, or nothing at the end of the text.
        return m_at < m_text.size() ? std::optional(m_text[m_at++].unicode()) : std::nullopt;
    }
    bool atEnd() const { return m_at == m_text.size(); }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

/// Milliseconds since the epoch of the moment the text names, when the form accepts it.
std::optional<qint64> referenceMoment(QStringView text, Form form)
{
    ShapeReader reader(text);
    const auto year = reader.digits(4);
    // Each field is read only when the one before it and its separator were found, so the first
    // failure leaves every later field empty.
    const bool dateShape = year && reader.literal(u'-');
    const auto month = dateShape ? reader.digits(2) : std::nullopt;
    const auto day = month && reader.literal(u'-') ? reader.digits(2) : std::nullopt;
    const auto hour = day && reader.literal(u'T') ? reader.digits(2) : std::nullopt;
    const auto minute = hour && reader.literal(u':') ? reader.digits(2) : std::nullopt;
    const auto second = minute && reader.literal(u':') ? reader.digits(2) : std::nullopt;
    if (!second)
        return std::nullopt;
    int ms = 0;
    // In the whole-seconds form no fraction is read, so a '.' reaches the zone check and the text
    // is refused.
    if (form == Form::WithFraction) {
        const auto fraction = reader.literal(u'.') ? reader.fraction() : std::nullopt;
        if (!fraction)
            return std::nullopt;
        ms = *fraction;
    }
    const auto zone = reader.next();
    int offsetMinutes = 0;
    // The zone is either 'Z' or a sign followed by hh:mm, with hours up to 23 and minutes up to
    // 59.
    if (zone == u'+' || zone == u'-') {
        const auto zoneHours = reader.digits(2);
        const auto zoneMinutes = zoneHours && reader.literal(u':') ? reader.digits(2) : std::nullopt;
        if (!zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59)
            return std::nullopt;
        // Example: +05:30 gives 330 minutes and -05:30 gives −330.
        offsetMinutes = (*zoneHours * 60 + *zoneMinutes) * (zone == u'-' ? -1 : 1);
    } else if (zone != u'Z') {
        return std::nullopt;
    }
    // Nothing may follow the zone.
    if (!reader.atEnd())
        return std::nullopt;
    // Refuses year 0000, the 60th second and any day past the end of its month.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59)
        return std::nullopt;
    const qint64 local = daysFromCivil(*year, *month, *day) * kMsPerDay
        + ((*hour * 60 + *minute) * 60 + *second) * qint64(1000) + ms;
    // Subtracts the offset to get UTC: 00:00 at +01:00 becomes 23:00 of the day before.
    const qint64 utc = local - offsetMinutes * qint64(60'000);
    // Only moments in the years 1 to 9999 in UTC can be written again.
    if (utc < daysFromCivil(1, 1, 1) * kMsPerDay || utc >= daysFromCivil(10000, 1, 1) * kMsPerDay)
        return std::nullopt;
    return utc;
}

void checkForm(QStringView text, Form form)
{
    // The code under test reads the text in the chosen form.
    const std::optional<QDateTime> parsed
        = form == Form::WithFraction ? IsoDate::parseWithFraction(text) : IsoDate::parseWholeSeconds(text);
    const std::optional<qint64> expected = referenceMoment(text, form);
    const char *formName = form == Form::WithFraction ? "with a fraction" : "in whole seconds";
    // Both readers must agree on acceptance before their moments are compared.
    check(parsed.has_value() == expected.has_value(),
        parsed ? "a date outside the form was accepted" : "a date of the form was refused",
        QStringLiteral("%1 (%2)").arg(text.toString(), QLatin1String(formName)));
    if (!parsed)
        return;
    // An accepted date must be valid, marked as UTC and name the same millisecond as the
    // reference.
    check(parsed->isValid() && parsed->timeSpec() == Qt::UTC && parsed->toMSecsSinceEpoch() == *expected,
        "a date was read as another moment",
        QStringLiteral("%1 read as %2").arg(text.toString(), parsed->toString(Qt::ISODateWithMs)));

    // What was read can be written in either form and reads back as the same moment.
    const QString withFraction = IsoDate::formatWithFraction(*parsed);
    // Writing with a fraction keeps the milliseconds, so reading the result back must give exactly
    // the parsed value.
    check(IsoDate::parseWithFraction(withFraction) == parsed,
        "a date written with a fraction did not read back", withFraction);
    const QString whole = IsoDate::formatWholeSeconds(*parsed);
    const std::optional<QDateTime> wholeBack = IsoDate::parseWholeSeconds(whole);
    // The whole-seconds form drops the milliseconds. The double modulo rounds down for moments
    // before the epoch: −1500 ms gives (−500 + 1000) % 1000 = 500, so the expected value is −2000.
    check(wholeBack && wholeBack->toMSecsSinceEpoch() == *expected - (*expected % 1000 + 1000) % 1000,
        "a date written in whole seconds did not read back as its second", whole);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Invalid UTF-8 becomes replacement characters, and both forms are checked against the same
    // text.
    const QString text = QString::fromUtf8(bytesOf(data, size));
    checkForm(text, Form::WholeSeconds);
    checkForm(text, Form::WithFraction);
    return 0;
}
