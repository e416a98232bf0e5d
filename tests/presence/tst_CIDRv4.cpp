// SPDX-License-Identifier: MIT
#include <QTest>

#include "presence/probes/CIDRv4.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(CIDRErrors::Case)

namespace {

// Packs four octets into one value, most significant first: quad(10, 0, 0, 0) is 10 × 2^24 =
// 167772160.
qint64 quad(int a, int b, int c, int d)
{
    return (qint64(a) << 24) | (qint64(b) << 16) | (qint64(c) << 8) | qint64(d);
}

} // namespace

class CIDRv4Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives range text and the network and mask length it must parse to; host bits below
    // the mask are cleared.
    void parsesRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("network");
        QTest::addColumn<qint64>("maskBits");
        QTest::newRow("plain") << u"10.0.0.0/8"_s << quad(10, 0, 0, 0) << qint64(8);
        QTest::newRow("host bits cleared") << u"192.168.1.77/24"_s << quad(192, 168, 1, 0) << qint64(24);
        // Empty pieces between separators are dropped, so doubled slashes or dots and a leading or
        // trailing slash still parse.
        QTest::newRow("double slash") << u"10.0.0.0//8"_s << quad(10, 0, 0, 0) << qint64(8);
        QTest::newRow("empty quad piece") << u"10..0.0.0/8"_s << quad(10, 0, 0, 0) << qint64(8);
        // Both the mask and the octets accept a leading plus sign and leading zeros.
        QTest::newRow("plus sign") << u"10.0.0.0/+8"_s << quad(10, 0, 0, 0) << qint64(8);
        QTest::newRow("leading zero") << u"010.0.0.0/8"_s << quad(10, 0, 0, 0) << qint64(8);
        QTest::newRow("leading and trailing slash") << u"/10.0.0.0/8/"_s << quad(10, 0, 0, 0) << qint64(8);
        QTest::newRow("/32") << u"1.2.3.4/32"_s << quad(1, 2, 3, 4) << qint64(32);
        // A /1 mask keeps only the top bit: 200 is 11001000 in binary, so the network becomes
        // 128.0.0.0.
        QTest::newRow("/1") << u"200.0.0.0/1"_s << quad(128, 0, 0, 0) << qint64(1);
    }
    void parsesRanges()
    {
        QFETCH(QString, text);
        QFETCH(qint64, network);
        QFETCH(qint64, maskBits);
        const CIDRv4 range(text);
        QCOMPARE(range.network(), network);
        QCOMPARE(range.maskBits(), maskBits);
    }

    // Each row names the error case and the text it carries. A wrong piece count carries the whole
    // input, a bad mask carries the mask text, and a bad address carries the quad text.
    void rejectsRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CIDRErrors::Case>("errorCase");
        QTest::addColumn<QString>("carried");
        const auto quadCase = CIDRErrors::Case::invalidDottedQuad;
        const auto cidrCase = CIDRErrors::Case::invalidCIDR;
        const auto maskCase = CIDRErrors::Case::invalidCIDRMask;
        QTest::newRow("no slash") << u"10.0.0.0"_s << cidrCase << u"10.0.0.0"_s;
        QTest::newRow("three pieces") << u"10.0.0.0/8/9"_s << cidrCase << u"10.0.0.0/8/9"_s;
        QTest::newRow("mask only") << u"/8"_s << cidrCase << u"/8"_s;
        // An empty string yields no pieces and is reported as invalidCIDR.
        QTest::newRow("empty") << QString() << cidrCase << QString();
        QTest::newRow("mask not a number") << u"10.0.0.0/x"_s << maskCase << u"x"_s;
        QTest::newRow("blank before mask") << u"10.0.0.0/ 8"_s << maskCase << u" 8"_s;
        QTest::newRow("blank after mask") << u"10.0.0.0/8 "_s << maskCase << u"8 "_s;
        QTest::newRow("two signs") << u"10.0.0.0/+-8"_s << maskCase << u"+-8"_s;
        QTest::newRow("sign alone") << u"10.0.0.0/+"_s << maskCase << u"+"_s;
        QTest::newRow("non-ASCII digits") << u"10.0.0.0/\u0668"_s << maskCase << u"\u0668"_s;
        // A mask too long for a 64-bit integer does not parse and so is invalidCIDRMask. A number
        // that parses but lies outside 1–32, such as 0, 33 or -8, is invalidCIDR instead.
        QTest::newRow("mask beyond 64 bits")
            << u"10.0.0.0/99999999999999999999"_s << maskCase << u"99999999999999999999"_s;
        QTest::newRow("/0") << u"10.0.0.0/0"_s << cidrCase << u"0"_s;
        QTest::newRow("/33") << u"10.0.0.0/33"_s << cidrCase << u"33"_s;
        QTest::newRow("negative mask") << u"10.0.0.0/-8"_s << cidrCase << u"-8"_s;
        QTest::newRow("three octets") << u"10.0.0/8"_s << quadCase << u"10.0.0"_s;
        // An octet that parses but lies outside 0–255 is invalidCIDR carrying the quad. An octet
        // that does not parse at all is invalidDottedQuad.
        QTest::newRow("octet above 255") << u"10.0.0.256/8"_s << cidrCase << u"10.0.0.256"_s;
        QTest::newRow("negative octet") << u"10.0.0.-1/8"_s << cidrCase << u"10.0.0.-1"_s;
        QTest::newRow("octet not a number") << u"10.0.0.x/8"_s << quadCase << u"10.0.0.x"_s;
        QTest::newRow("blank in octet") << u"10.0.0. 1/8"_s << quadCase << u"10.0.0. 1"_s;
    }
    void rejectsRanges()
    {
        QFETCH(QString, text);
        QFETCH(CIDRErrors::Case, errorCase);
        QFETCH(QString, carried);
        try {
            const CIDRv4 range(text);
            // Reached only if construction succeeded; the failure message shows what was accepted.
            QFAIL(qPrintable(u"accepted as "_s + range.debugDescription()));
        } catch (const CIDRErrors &error) {
            QCOMPARE(error.errorCase(), errorCase);
            QCOMPARE(error.text(), carried);
        }
    }

    void membership_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("contained");
        QTest::newRow("inside /8") << u"10.0.0.0/8"_s << u"10.255.1.2"_s << true;
        QTest::newRow("outside /8") << u"10.0.0.0/8"_s << u"11.0.0.1"_s << false;
        // Host bits in the range text do not affect membership, because the network was cleared
        // when parsed.
        QTest::newRow("host bits in range text") << u"192.168.1.77/24"_s << u"192.168.1.5"_s << true;
        QTest::newRow("/1 lowest") << u"0.0.0.0/1"_s << u"0.0.0.0"_s << true;
        QTest::newRow("/1 highest") << u"0.0.0.0/1"_s << u"127.255.255.255"_s << true;
        QTest::newRow("/1 above") << u"0.0.0.0/1"_s << u"128.0.0.0"_s << false;
        QTest::newRow("/32 itself") << u"1.2.3.4/32"_s << u"1.2.3.4"_s << true;
        QTest::newRow("/32 neighbour") << u"1.2.3.4/32"_s << u"1.2.3.5"_s << false;
        // The highest address, 4294967295, must still match, so the comparison holds at the very
        // top of the 32-bit range.
        QTest::newRow("top of address space") << u"255.255.255.0/24"_s << u"255.255.255.255"_s << true;
    }
    void membership()
    {
        QFETCH(QString, range);
        QFETCH(QString, address);
        QFETCH(bool, contained);
        QCOMPARE(CIDRv4(range).contains(CIDRv4::parseDottedQuad(address)), contained);
    }

    void prefixMasks()
    {
        // prefixMask(n) sets the top n of 32 bits: prefixMask(24) is 0xFFFFFF00.
        QCOMPARE(CIDRv4::prefixMask(1), quad(128, 0, 0, 0));
        QCOMPARE(CIDRv4::prefixMask(24), quad(255, 255, 255, 0));
        QCOMPARE(CIDRv4::prefixMask(32), quad(255, 255, 255, 255));
    }

    void integerPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        // parseInteger accepts one optional sign followed by ASCII digits, within the full qint64
        // range. Blanks, other characters and overflow give an empty optional.
        QTest::newRow("digits") << u"42"_s << true << qint64(42);
        QTest::newRow("plus") << u"+7"_s << true << qint64(7);
        QTest::newRow("minus") << u"-7"_s << true << qint64(-7);
        QTest::newRow("leading zeros") << u"0007"_s << true << qint64(7);
        QTest::newRow("largest") << u"9223372036854775807"_s << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
        // One past either limit fails instead of wrapping around.
        QTest::newRow("one past largest") << u"9223372036854775808"_s << false << qint64(0);
        QTest::newRow("one past smallest") << u"-9223372036854775809"_s << false << qint64(0);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("leading blank") << u" 1"_s << false << qint64(0);
        QTest::newRow("inner blank") << u"1 2"_s << false << qint64(0);
        QTest::newRow("hex") << u"0x10"_s << false << qint64(0);
        QTest::newRow("fullwidth digit") << u"\uff11"_s << false << qint64(0);
    }
    void integerPieces()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto parsed = CIDRv4::parseInteger(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void descriptions()
    {
        // 167772160 is quad(10, 0, 0, 0), printed in decimal.
        QCOMPARE(CIDRv4(u"10.0.0.0/8"_s).debugDescription(), u"Network = 167772160 maskBits=8"_s);
        try {
            CIDRv4::parseDottedQuad(u"10.0.0"_s);
            QFAIL("accepted three octets");
        } catch (const CIDRErrors &error) {
            QCOMPARE(error.description(), u"invalidDottedQuad(\"10.0.0\")"_s);
        }
    }
};

ONDREL_TEST(CIDRv4Test)
#include "tst_CIDRv4.moc"
