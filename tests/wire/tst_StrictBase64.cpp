// SPDX-License-Identifier: MIT
#include <QTest>

#include "support/TestRegistry.h"
#include "wire/StrictBase64.h"

using namespace ondrel;

class StrictBase64Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("text");
        // An empty optional stands for text that is refused.
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        const std::optional<QByteArray> invalid;
        // Two padding characters leave one byte and one padding character leaves two: "QQ==" is
        // "A" and "QUE=" is "AA".
        QTest::newRow("two padding characters") << QStringLiteral("QQ==") << std::optional(QByteArray("A"));
        QTest::newRow("one padding character") << QStringLiteral("QUE=") << std::optional(QByteArray("AA"));
        // The standard alphabet's "+" and "/" decode, giving the bytes FB and FF after "AAA".
        QTest::newRow("no padding needed")
            << QStringLiteral("QUFB+/8=") << std::optional(QByteArray("AAA\xfb\xff"));
        // Empty text decodes to empty bytes, which the test keeps apart from a refusal.
        QTest::newRow("empty") << QString() << std::optional(QByteArray());
        // Padding is required and may come only at the end, at most twice. Line breaks, blanks,
        // the URL-safe "-" and characters beyond ASCII are refused.
        QTest::newRow("padding missing") << QStringLiteral("QQ") << invalid;
        QTest::newRow("line feed") << QStringLiteral("QUFB\nQUFB") << invalid;
        QTest::newRow("CRLF at the end") << QStringLiteral("QUFB\r\n") << invalid;
        QTest::newRow("blank") << QStringLiteral("QU B") << invalid;
        QTest::newRow("URL-safe alphabet") << QStringLiteral("QUF-") << invalid;
        QTest::newRow("padding inside") << QStringLiteral("QQ==QUFB") << invalid;
        QTest::newRow("three padding characters") << QStringLiteral("Q===") << invalid;
        QTest::newRow("non-ASCII") << QStringLiteral("QUF\u00c4") << invalid;
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QByteArray>, bytes);
        QCOMPARE(decodeStrictBase64(text), bytes);
    }
};

ONDREL_TEST(StrictBase64Test)
#include "tst_StrictBase64.moc"
