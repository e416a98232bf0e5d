// SPDX-License-Identifier: MIT
#include "presence/Pattern.h"

#include <QRegularExpressionMatch>

#include <optional>

namespace ondrel {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

struct Translation
{
    QString pattern;
    QString error;
};

std::optional<char32_t> hexValue(QStringView digits)
{
    char32_t value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + char32_t(digit);
    }
    return value;
}

QString hexEscape(char32_t value)
{
    return QStringLiteral("\\x{%1}").arg(uint(value), 0, 16);
}

/*
 * Rewrites the ICU escapes that PCRE2 lacks and refuses ICU set syntax that PCRE2 would
 * accept with another meaning (in PCRE2 a "[" inside a class is a plain character and
 * "&&" / "--" are literals, in ICU they nest and combine sets). Everything else is
 * passed through; PCRE2 itself rejects the rest of ICU's own syntax.
 */
Translation translate(const QString &text)
{
    Translation out;
    QString &result = out.pattern;
    result.reserve(text.size() + 8);
    const qsizetype n = text.size();
    bool inClass = false;
    qsizetype classBody = -1; // index of the first character of the current class body

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);

        if (c == u'\\' && i + 1 < n) {
            const QChar next = text.at(i + 1);
            if (next == u'Q') {
                // Quoted run: copied verbatim up to and including "\E" (or the end).
                const qsizetype end = text.indexOf(QStringLiteral("\\E"), i + 2);
                const qsizetype stop = end < 0 ? n : end + 2;
                result += QStringView(text).mid(i, stop - i);
                i = stop - 1;
                continue;
            }
            if (next == u'u' || next == u'U') {
                const qsizetype digits = next == u'u' ? 4 : 8;
                const std::optional<char32_t> value
                    = i + 2 + digits <= n ? hexValue(QStringView(text).mid(i + 2, digits)) : std::nullopt;
                if (value) {
                    char32_t codePoint = *value;
                    qsizetype consumed = 2 + digits;
                    // A surrogate pair written as two \u escapes is one character.
                    if (next == u'u' && QChar::isHighSurrogate(codePoint) && i + consumed + 6 <= n
                        && text.at(i + consumed) == u'\\' && text.at(i + consumed + 1) == u'u') {
                        const std::optional<char32_t> low
                            = hexValue(QStringView(text).mid(i + consumed + 2, 4));
                        if (low && QChar::isLowSurrogate(*low)) {
                            codePoint = QChar::surrogateToUcs4(char16_t(codePoint), char16_t(*low));
                            consumed += 6;
                        }
                    }
                    result += hexEscape(codePoint);
                    i += consumed - 1;
                    continue;
                }
                // A malformed escape is left for PCRE2 to reject.
            }
            result += c;
            result += next;
            ++i;
            continue;
        }

        if (!inClass) {
            if (c == u'[') {
                inClass = true;
                result += c;
                if (i + 1 < n && text.at(i + 1) == u'^') {
                    result += u'^';
                    ++i;
                }
                classBody = i + 1;
                continue;
            }
            result += c;
            continue;
        }

        // Inside a class.
        if (c == u']' && i != classBody) {
            inClass = false;
            result += c;
            continue;
        }
        if (c == u'[') {
            const QChar kind = i + 1 < n ? text.at(i + 1) : QChar();
            if (kind == u':' || kind == u'.' || kind == u'=') {
                // POSIX class such as [:alpha:], the same in both engines.
                const QString close = QString(kind) + u']';
                const qsizetype end = text.indexOf(close, i + 2);
                if (end >= 0) {
                    result += QStringView(text).mid(i, end + 2 - i);
                    i = end + 1;
                    continue;
                }
            }
            out.error = QStringLiteral("nested character sets are not supported");
            return out;
        }
        if ((c == u'&' || c == u'-') && i + 1 < n && text.at(i + 1) == c) {
            out.error = QStringLiteral("set operations (&& and --) are not supported");
            return out;
        }
        result += c;
    }
    return out;
}

} // namespace

Pattern::Pattern(const QString &text)
{
    const Translation translation = translate(text);
    if (!translation.error.isEmpty()) {
        m_error = translation.error;
        return;
    }
    // (*ANY): CR, LF, CRLF and the Unicode line separators all end a line for "." and "$".
    m_expression.setPattern(QStringLiteral("(*ANY)") + translation.pattern);
    m_expression.setPatternOptions(QRegularExpression::UseUnicodePropertiesOption);
    if (!m_expression.isValid())
        m_error = m_expression.errorString();
}

bool Pattern::foundIn(const QString &text) const
{
    if (!isValid())
        return false;
    // PCRE2's match limit ends runaway backtracking; Qt reports that as no match.
    return m_expression.match(text).hasMatch();
}

} // namespace ondrel
