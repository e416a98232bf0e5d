// SPDX-License-Identifier: MIT
#include <QTest>

#include "presence/Pattern.h"
#include "support/TestRegistry.h"

using namespace ondrel;

class PatternTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");

        const auto row = [](const char *name, const char16_t *pattern, const char16_t *text, bool found) {
            QTest::newRow(name) << QString::fromUtf16(pattern) << QString::fromUtf16(text) << found;
        };
        row("contained anywhere", u"HQ", u"Welcome to HQ", true);
        row("case-sensitive", u"HQ", u"welcome to hq", false);
        row("anchored by the pattern", u"^SSH-2\\.0", u"SSH-2.0-Server_1.0\r\n", true);
        row("anchored, not at the start", u"^2\\.0", u"SSH-2.0", false);
        row("lowercase banner pattern", u"ssh", u"SSH-2.0-Server", false);
        row("\\u escape", u"\\u00e9t\\u00e9", u"\u00e9t\u00e9", true);
        row("\\u escape in a class", u"^[\\u0041-\\u005A]+$", u"ABC", true);
        row("\\U escape", u"\\U0001F600", u"smile \U0001F600", true);
        row("\\u surrogate pair", u"\\uD83D\\uDE00", u"\U0001F600", true);
        row("escaped backslash before u", u"\\\\u0041", u"\\u0041", true);
        row("escaped backslash is not an escape", u"\\\\u0041", u"A", false);
        row("quoted run keeps \\u", u"\\Q\\u0041\\E", u"\\u0041", true);
        row("Unicode digit", u"^\\d$", u"\u0663", true);
        row("Unicode word character", u"^\\w+$", u"caf\u00e9", true);
        row("Unicode word boundary", u"\\bcaf\u00e9\\b", u"un caf\u00e9 noir", true);
        row("Unicode space", u"a\\sb", u"a\u2003b", true);
        row("dot stops at CR", u"a.b", u"a\rb", false);
        row("dot stops at LINE SEPARATOR", u"a.b", u"a\u2028b", false);
        row("dollar before a final CRLF", u"end$", u"the end\r\n", true);
        row("multi-line start after CR", u"(?m)^b", u"a\rb", true);
        row("POSIX class", u"^[[:alpha:]]+$", u"abc", true);
        row("closing bracket first in a class", u"[]x]", u"a]b", true);
        row("escaped bracket in a class", u"[\\[]", u"a[b", true);
        row("empty text", u"^$", u"", true);
    }

    void search()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, found);
        const Pattern compiled(pattern);
        QVERIFY2(compiled.isValid(), qPrintable(compiled.errorDescription()));
        QCOMPARE(compiled.foundIn(text), found);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unbalanced parenthesis") << QStringLiteral("(");
        QTest::newRow("unclosed class") << QStringLiteral("[a");
        QTest::newRow("short \\u escape") << QStringLiteral("\\u12");
        QTest::newRow("named character") << QStringLiteral("\\N{LATIN SMALL LETTER A}");
        QTest::newRow("nested set") << QStringLiteral("[a[bc]]");
        QTest::newRow("set difference") << QStringLiteral("[[a-z]--[aeiou]]");
        QTest::newRow("set intersection") << QStringLiteral("[\\p{L}&&\\p{Lu}]");
        QTest::newRow("ICU word-boundary flag") << QStringLiteral("(?w)\\b");
        QTest::newRow("code point beyond Unicode") << QStringLiteral("\\U00110000");
    }

    void refused()
    {
        QFETCH(QString, pattern);
        const Pattern compiled(pattern);
        QVERIFY(!compiled.isValid());
        QVERIFY(!compiled.errorDescription().isEmpty());
        QVERIFY(!compiled.foundIn(pattern));
    }

    void runawayBacktrackingEndsAsNoMatch()
    {
        const Pattern compiled(QStringLiteral("^(a+)+$"));
        QVERIFY(compiled.isValid());
        // 2^40 paths: without the engine's match limit this would not return.
        QVERIFY(!compiled.foundIn(QString(40, u'a') + u'!'));
    }
};

ONDREL_TEST(PatternTest)
#include "tst_Pattern.moc"
