// SPDX-License-Identifier: MIT
#include "ReferenceJson.h"

#include "ReferenceUtf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ondrel::fuzz {

namespace {

/// A recursive-descent reader written from the grammar alone, sharing nothing with Qt.
class Reader
{
public:
    // Keeps only a view, so the text must outlive the Reader.
    explicit Reader(QByteArrayView text)
        : m_text(text)
    { }

    ReferenceJson read()
    {
        ReferenceJson result;
        // A leading byte-order mark is noted and skipped, and reading starts at byte 3.
        if (m_text.startsWith(QByteArrayView("\xEF\xBB\xBF"))) {
            result.byteOrderMark = true;
            m_at = 3;
        }
        skipBlanks();
        const char first = peek();
        // The kind comes from the first non-blank byte before any parsing and is reset to none
        // below if the text fails; for example, [1] after blanks is an array and 5 is a scalar.
        result.top = first == '{' ? ReferenceJson::Top::object
            : first == '['        ? ReferenceJson::Top::array
                                  : ReferenceJson::Top::scalar;
        bool ok = value(0);
        skipBlanks();
        // Anything but blanks after the value makes the text ill formed, as in {} x.
        ok = ok && m_at == m_text.size();
        result.wellFormed = ok;
        result.depth = m_deepest;
        result.numberBeyondDouble = m_numberBeyondDouble;
        if (!ok)
            result.top = ReferenceJson::Top::none;
        return result;
    }

private:
    // Past the end this returns a zero byte, which no case in value() matches, so text that ends
    // early fails in number(); a real zero byte in the text fails the same way.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool atEnd() const { return m_at >= m_text.size(); }
    unsigned char byte(qsizetype at) const { return static_cast<unsigned char>(m_text[at]); }

    bool take(char c)
    {
        if (atEnd() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    bool takeWord(QByteArrayView word)
    {
        if (!m_text.sliced(m_at).startsWith(word))
            return false;
        m_at += word.size();
        return true;
    }

    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    bool value(int depth)
    {
        skipBlanks();
        switch (peek()) {
        case '{':
            return container(depth + 1, '}', true);
        case '[':
            return container(depth + 1, ']', false);
        case '"':
            return string();
        case 't':
            return takeWord("true");
        case 'f':
            return takeWord("false");
        case 'n':
            return takeWord("null");
        default:
            return number();
        }
    }

    // The depth is recorded before the limit test, so a text nested past the limit reports one
    // level more than maximumDepth. A trailing comma as in [1,] fails because value() then meets ]
    // and number() refuses it.
    bool container(int depth, char close, bool isObject)
    {
        m_deepest = std::max(m_deepest, depth);
        if (depth > ReferenceJson::maximumDepth)
            return false;
        ++m_at; // the opening bracket
        skipBlanks();
        if (take(close))
            return true;
        for (;;) {
            if (isObject) {
                skipBlanks();
                // The peek is needed because string() steps over its first byte without looking at
                // it.
                if (peek() != '"' || !string())
                    return false;
                skipBlanks();
                if (!take(':'))
                    return false;
            }
            if (!value(depth))
                return false;
            skipBlanks();
            if (take(close))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool digits()
    {
        const qsizetype start = m_at;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++m_at;
        return m_at > start;
    }

    bool number()
    {
        const qsizetype start = m_at;
        if (!numberGrammar())
            return false;
        noteRange(m_text.sliced(start, m_at - start));
        return true;
    }

    void noteRange(QByteArrayView token)
    {
        const std::string text(token.data(), size_t(token.size()));
        const double value = std::strtod(text.c_str(), nullptr);
        // A valid token holds at most one of e and E, and the missing one's index is -1, so the
        // larger index is the exponent's position.
        const qsizetype exponentAt = std::max(token.indexOf('e'), token.indexOf('E'));
        const QByteArrayView mantissa = exponentAt < 0 ? token : token.first(exponentAt);
        const bool nonZero
            = std::any_of(mantissa.begin(), mantissa.end(), [](char c) { return c >= '1' && c <= '9'; });
        // 1e400 overflows to infinity, and 1e-400 becomes 0 although its mantissa has a nonzero
        // digit; both are flagged, while 0e-400 is not.
        if (std::isinf(value) || (value == 0 && nonZero))
            m_numberBeyondDouble = true;
    }

    // Only one leading zero is consumed: in 01 just 0 is taken, and the leftover 1 makes the
    // caller fail at its comma, bracket or end check.
    bool numberGrammar()
    {
        take('-');
        if (take('0')) {
            // a leading zero stands alone
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            return false;
        }
        // A point must be followed by at least one digit, so 1. fails.
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            // The exponent sign is optional, and at most one of + or - is taken.
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool escape()
    {
        if (atEnd())
            return false;
        const char c = m_text[m_at++];
        // A u escape needs exactly four hex digits; any other escape must be one of the eight
        // characters below.
        if (c == 'u') {
            for (int i = 0; i < 4; ++i) {
                if (atEnd() || !isHex(m_text[m_at++]))
                    return false;
            }
            return true;
        }
        return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
    }

    bool string()
    {
        ++m_at; // the opening quotation mark
        while (!atEnd()) {
            const unsigned char c = byte(m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            // Bytes below 0x20 may only appear escaped inside a string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++m_at;
                if (!escape())
                    return false;
            } else {
                // Any other byte must start a complete UTF-8 sequence, which is stepped over
                // whole.
                const qsizetype length = utf8SequenceLength(m_text, m_at);
                if (length == 0)
                    return false;
                m_at += length;
            }
        }
        // Running out of text before the closing quotation mark fails.
        return false;
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
    int m_deepest = 0;
    bool m_numberBeyondDouble = false;
};

} // namespace

ReferenceJson ReferenceJson::read(QByteArrayView text)
{
    return Reader(text).read();
}

} // namespace ondrel::fuzz
