// SPDX-License-Identifier: MIT
#include "os/desktop/DesktopEntry.h"

namespace ondrel {

namespace {

// Reads and writes the main group of a desktop entry file, and quotes and splits Exec values.
// parse() keeps only key=value lines under the exact [Desktop Entry] header and unescapes each
// value; toText() escapes them on the way back out. Values live in an ordered list of key/value
// pairs that setValue() updates in place, and lookups scan it linearly. execLine() and
// execArguments() use escapedInQuotes() for the same four characters, so splitting a line written
// by execLine() gives back its arguments.
const QString mainGroup = QStringLiteral("[Desktop Entry]");

// A backslash at the very end has nothing to escape and is kept. A backslash followed by x stays
// as those two characters, while backslash s becomes a space.
QString unescapeValue(const QString &raw)
{
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        // ++i consumes the escaped character, so the loop resumes after the pair.
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            value += u' ';
            break;
        case 'n':
            value += u'\n';
            break;
        case 't':
            value += u'\t';
            break;
        case 'r':
            value += u'\r';
            break;
        case '\\':
            value += u'\\';
            break;
        default:
            value += c;
            value += next;
            break; // not an escape: kept as written
        }
    }
    return value;
}

// Only a space in first position is escaped, because parse() trims the value and would otherwise
// drop it.
QString escapeValue(const QString &value)
{
    QString raw;
    raw.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '\\':
            raw += QStringLiteral("\\\\");
            break;
        case '\n':
            raw += QStringLiteral("\\n");
            break;
        case '\t':
            raw += QStringLiteral("\\t");
            break;
        case '\r':
            raw += QStringLiteral("\\r");
            break;
        case ' ':
            raw += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            raw += c;
            break;
        }
    }
    return raw;
}

// These are the characters that take a backslash inside a quoted Exec argument: execLine() adds it
// and execArguments() removes it.
bool escapedInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

} // namespace

DesktopEntry DesktopEntry::parse(const QByteArray &text)
{
    DesktopEntry entry;
    bool inMainGroup = false;
    for (const QByteArray &bytes : text.split('\n')) {
        // Lines split on '\n' only; trimmed() also strips a trailing '\r'.
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Every header resets the state, so keys of a later group never overwrite the main
            // group's, and a second [Desktop Entry] turns reading back on.
            inMainGroup = line == mainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // equals <= 0 skips lines without '=' as well as lines starting with it, whose key would
        // be empty.
        if (!inMainGroup || equals <= 0)
            continue;
        // A repeated key keeps its first position but takes the last value, through setValue().
        entry.setValue(line.left(equals).trimmed(), unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return entry;
}

QByteArray DesktopEntry::toText() const
{
    QString text = mainGroup + u'\n';
    for (const auto &[key, value] : m_values)
        text += key + u'=' + escapeValue(value) + u'\n';
    return text.toUtf8();
}

// The linear search returns std::nullopt for a missing key, which keeps it apart from an empty
// value.
std::optional<QString> DesktopEntry::value(const QString &key) const
{
    for (const auto &[name, value] : m_values) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

bool DesktopEntry::boolean(const QString &key, bool fallback) const
{
    const std::optional<QString> text = value(key);
    // An empty optional never equals a string, so a missing key reaches the fallback. Matching is
    // case-sensitive, so "True" also gives the fallback.
    if (text == QStringLiteral("true") || text == QStringLiteral("1"))
        return true;
    if (text == QStringLiteral("false") || text == QStringLiteral("0"))
        return false;
    return fallback;
}

void DesktopEntry::setValue(const QString &key, const QString &value)
{
    for (auto &[name, stored] : m_values) {
        if (name == key) {
            stored = value;
            return;
        }
    }
    m_values.append({ key, value });
}

// Every argument is quoted, even a plain one: [a b, 50%] becomes "a b" "50%%".
QString DesktopEntry::execLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        QString text = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (escapedInQuotes(c))
                text += u'\\';
            // Doubling keeps a literal percent from being read as a field code.
            text += c == u'%' ? QStringLiteral("%%") : QString(c);
        }
        quoted += text + u'"';
    }
    return quoted.join(u' ');
}

QStringList DesktopEntry::execArguments(const QString &execValue)
{
    QStringList arguments;
    QString current;
    // started records that an argument exists, so "" yields an empty argument while runs of spaces
    // yield none.
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue.at(i);
        const bool hasNext = i + 1 < execValue.size();
        // A backslash escapes only inside quotes and only before one of the four characters;
        // anywhere else it is kept.
        if (quoted && c == u'\\' && hasNext && escapedInQuotes(execValue.at(i + 1))) {
            current += execValue.at(++i);
        } else if (c == u'"') {
            quoted = !quoted;
            started = true;
        } else if (c == u'%' && hasNext && execValue.at(i + 1) == u'%') {
            current += c;
            ++i;
            started = true;
        } else if (!quoted && c.isSpace()) {
            if (started)
                arguments += current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // An argument running to the end, even inside an unclosed quote, is still returned.
    if (started)
        arguments += current;
    return arguments;
}

} // namespace ondrel
