// SPDX-License-Identifier: MIT
#include "wire/JsonArrayMember.h"

namespace ondrel {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Walks the text once, keeping track of strings and nesting, as a JSON reader delimits tokens.
class ArrayMemberScanner
{
public:
    ArrayMemberScanner(QByteArrayView json, QByteArrayView key)
        : m_json(json)
        , m_key(key)
    { }

    std::optional<JsonArrayMember> scan()
    {
        qsizetype at = m_json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (at < m_json.size() && isJsonSpace(m_json.at(at)))
            ++at;
        if (at == m_json.size() || m_json.at(at) != '{')
            return std::nullopt;
        for (; at < m_json.size(); ++at) {
            if (!step(at))
                return std::nullopt;
        }
        if (m_inString || m_inArray || m_depth != 0 || m_open < 0)
            return std::nullopt;
        QByteArray rest = m_json.first(m_open).toByteArray();
        rest += "[]";
        rest += m_json.sliced(m_close + 1);
        return JsonArrayMember { std::move(rest), std::move(m_elements) };
    }

private:
    /// False when the text cannot be split.
    bool step(qsizetype &at)
    {
        const char c = m_json.at(at);
        if (m_inString) {
            stringStep(at);
            return true;
        }
        if (isJsonSpace(c))
            return true;
        if (m_inArray && m_depth == 2 && (c == ',' || c == ']'))
            return endElement(at, c == ']');
        if (m_inArray && m_elementStart < 0)
            m_elementStart = at;
        const bool splittable = token(c, at);
        m_elementEnd = at + 1;
        return splittable;
    }

    void stringStep(qsizetype &at)
    {
        const char c = m_json.at(at);
        if (c == '\\') {
            ++at; // the escaped character never ends the string
        } else if (c == '"') {
            m_inString = false;
            if (m_depth == 1)
                m_lastString = m_json.sliced(m_stringStart + 1, at - m_stringStart - 1);
            m_elementEnd = at + 1;
        }
    }

    /// A character outside strings that is not white space.
    bool token(char c, qsizetype at)
    {
        const bool valueOfKey = m_valueOfKey;
        m_valueOfKey = false;
        switch (c) {
        case '"':
            m_inString = true;
            m_stringStart = at;
            return true;
        case ':':
            return m_depth != 1 || takeKey();
        case '[':
            if (valueOfKey) {
                m_inArray = true;
                m_open = at;
            }
            ++m_depth;
            return true;
        case '{':
            ++m_depth;
            return true;
        case '}':
        case ']':
            return --m_depth >= 0;
        default:
            return true;
        }
    }

    bool takeKey()
    {
        // An escape could spell the key a second time, or hide it.
        if (m_lastString.contains('\\'))
            return false;
        if (m_lastString != m_key)
            return true;
        if (m_keySeen)
            return false; // which one counts is the reader's choice
        m_keySeen = true;
        m_valueOfKey = true;
        return true;
    }

    bool endElement(qsizetype at, bool arrayEnds)
    {
        if (m_elementStart >= 0)
            m_elements.append(m_json.sliced(m_elementStart, m_elementEnd - m_elementStart));
        else if (!arrayEnds || !m_elements.isEmpty() || m_afterComma)
            return false; // an empty element: no JSON, and no reader agrees on what it is
        m_elementStart = -1;
        m_afterComma = !arrayEnds;
        if (arrayEnds) {
            m_inArray = false;
            m_close = at;
            --m_depth;
        }
        return true;
    }

    QByteArrayView m_json;
    QByteArrayView m_key;
    qsizetype m_depth = 0;
    bool m_inString = false;
    qsizetype m_stringStart = -1;
    QByteArrayView m_lastString; // the last string directly inside the object
    bool m_keySeen = false;
    bool m_valueOfKey = false; // the next token is the key's value
    bool m_inArray = false;
    qsizetype m_open = -1;
    qsizetype m_close = -1;
    qsizetype m_elementStart = -1;
    qsizetype m_elementEnd = -1;
    bool m_afterComma = false;
    QList<QByteArrayView> m_elements;
};

} // namespace

std::optional<JsonArrayMember> JsonArrayMember::split(QByteArrayView json, QByteArrayView key)
{
    return ArrayMemberScanner(json, key).scan();
}

} // namespace ondrel
