// SPDX-License-Identifier: MIT
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTest>

#include "platform/Signing.h"
#include "support/TestRegistry.h"

using namespace ondrel;

// Checks the HMAC-SHA256 request signature against fixed vectors, against an independent
// computation, and checks the hex helper.
class SigningTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Vectors agreed by independent implementations of the platform's check.
    void knownVectors_data()
    {
        // The hashes are lower-case hex. The secret and the body are given as QString.
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QString>("hash");
        QTest::newRow("nonce body")
            << QStringLiteral("secret") << QStringLiteral(R"({"nonce":"n1"})") << qint64(1700000000)
            << QStringLiteral("42668195a517ffcfe034b50dfeee4f5cbc4d3ed463d0f5e6ab5e52fb358942a1");
        QTest::newRow("empty secret")
            << QString() << QStringLiteral("{}") << qint64(1700000000)
            << QStringLiteral("4a1ec0f22e533413c05f8a221484dbbe1164a197ac6935cbb79d14a847a68d10");
        // With timestamp 0 the signed message ends with the single digit "0".
        QTest::newRow("non-ASCII key and body")
            << QStringLiteral("k\u00e9y") << QStringLiteral("{\"a\":\"\u00fc\"}") << qint64(0)
            << QStringLiteral("3d319a009a00889fdbf9eb0f11cc8002d8452f068721d06373d2e9c3423eceda");
    }

    void knownVectors()
    {
        QFETCH(QString, secret);
        QFETCH(QString, body);
        QFETCH(qint64, timestamp);
        QFETCH(QString, hash);
        // sign on the QString and signBody on its UTF-8 bytes must give the same hash for each
        // vector.
        QCOMPARE(sign(secret, body, timestamp), hash);
        QCOMPARE(signBody(secret, body.toUtf8(), timestamp), hash);
    }

    // The message is the body bytes followed by the decimal digits, a minus sign included.
    void messageIsBodyThenDecimalTimestamp_data()
    {
        // -1 appends "-1", minus sign included. The 12-digit value, beyond 32-bit range, checks
        // that the qint64 is printed in full.
        QTest::addColumn<qint64>("timestamp");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("before 1970") << qint64(-1);
        QTest::newRow("far future") << qint64(253402300799);
    }

    void messageIsBodyThenDecimalTimestamp()
    {
        QFETCH(qint64, timestamp);
        const QByteArray body = QByteArrayLiteral("{\"x\":1}");
        // Built independently with Qt's HMAC, using key "s3" and message body plus
        // QByteArray::number(timestamp). For -1 the message is {"x":1}-1. toHex yields lower-case
        // digits.
        const QByteArray expected = QMessageAuthenticationCode::hash(
            body + QByteArray::number(timestamp), QByteArrayLiteral("s3"), QCryptographicHash::Sha256)
                                        .toHex();
        const QString hash = signBody(QStringLiteral("s3"), body, timestamp);
        QCOMPARE(hash, QString::fromLatin1(expected));
        // The expression is compiled once and reused for every row.
        static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
        QVERIFY(shape.match(hash).hasMatch());
    }

    // Each byte becomes one two-digit lower-case piece, zero-padded, so 0x0a gives "0a". Empty
    // input gives an empty list, and the explicit length 3 keeps the leading NUL byte.
    void hexByteStrings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("ten is 0a") << QByteArray(1, '\x0a') << QStringList { QStringLiteral("0a") };
        QTest::newRow("zero and high bytes") << QByteArray("\x00\xff\xab",
            3) << QStringList { QStringLiteral("00"), QStringLiteral("ff"), QStringLiteral("ab") };
    }

    void hexByteStrings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, pieces);
        // The ondrel:: qualifier is needed because the slot of the same name hides the free
        // function inside the class.
        QCOMPARE(ondrel::hexByteStrings(bytes), pieces);
    }
};

ONDREL_TEST(SigningTest)
#include "tst_Signing.moc"
