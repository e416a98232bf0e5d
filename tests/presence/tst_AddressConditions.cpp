// SPDX-License-Identifier: MIT
#include <QTest>

#include "presence/probes/AddressConditions.h"
#include "presence/probes/CIDRv4.h"
#include "support/AgentLogFixture.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::Literals::StringLiterals;
using test::AgentLogFixture;
using test::loggedLines;

namespace {

using Arguments = QList<FingerprintConditionArgument>;

// A single cidrRange argument, the key both checks read.
Arguments range(const QString &value)
{
    return { { u"cidrRange"_s, value } };
}

/// "4:10.1.2.3" and "6:fe80::1", in order.
QList<NetworkAddress> addresses(const QStringList &texts)
{
    // The prefix before the colon picks the address type, and the text from index 2 on is the
    // address; the interface name is always en0.
    QList<NetworkAddress> list;
    for (const QString &text : texts) {
        const AddressType type = text.startsWith(u'6') ? AddressType::IPv6 : AddressType::IPv4;
        list.append({ type, u"en0"_s, text.mid(2) });
    }
    return list;
}

} // namespace

class AddressConditionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void internalIp_data()
    {
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<QStringList>("internal");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("lines");

        // Each row gives the arguments, the internal addresses, the expected result and the logged
        // lines, each line prefixed by its level letter. The search ends at the first address
        // inside the range.
        QTest::newRow("first matching address wins")
            << range(u"10.0.0.0/8"_s) << QStringList { u"4:192.168.1.2"_s, u"4:10.1.2.3"_s, u"4:10.9.9.9"_s }
            << true
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s, u"D Matched 10.1.2.3 to 10.0.0.0/8"_s };
        // IPv6 entries are skipped even when their text looks like dotted IPv4, so only IPv4
        // entries can match.
        QTest::newRow("IPv6 only") << range(u"10.0.0.0/8"_s)
                                   << QStringList { u"6:fe80::1"_s, u"6:10.0.0.1"_s } << false
                                   << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s,
                                          u"D No match found for 10.0.0.0/8"_s };
        QTest::newRow("no addresses")
            << range(u"10.0.0.0/8"_s) << QStringList() << false
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s, u"D No match found for 10.0.0.0/8"_s };
        // An address that fails to parse is logged as an error and skipped. It does not fail the
        // check, unlike a range that fails to parse.
        QTest::newRow("unreadable address skipped")
            << range(u"10.0.0.0/8"_s) << QStringList { u"4:10.0.0"_s, u"4:10.0.0.7"_s } << true
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s,
                   u"E Error checking CIDR 10.0.0.0/8 against address 10.0.0: invalidDottedQuad(\"10.0.0\")"_s,
                   u"D Matched 10.0.0.7 to 10.0.0.0/8"_s };
        // The search stops at the first match, so the unparsable address after it is never read
        // and logs nothing.
        QTest::newRow("addresses after a match are not read")
            << range(u"10.0.0.0/8"_s) << QStringList { u"4:10.0.0.1"_s, u"4:bogus"_s } << true
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s, u"D Matched 10.0.0.1 to 10.0.0.0/8"_s };
        // Argument names are case-sensitive: "cidrrange" does not count, so the check logs an
        // error and returns false.
        QTest::newRow("missing argument")
            << Arguments { { u"cidrrange"_s, u"10.0.0.0/8"_s } } << QStringList { u"4:10.0.0.1"_s } << false
            << QStringList { u"E Missing argument for internalIP task"_s };
        QTest::newRow("first of two ranges")
            << Arguments { { u"cidrRange"_s, u"10.0.0.0/8"_s }, { u"cidrRange"_s, u"11.0.0.0/8"_s } }
            << QStringList { u"4:11.0.0.1"_s } << false
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s, u"D No match found for 10.0.0.0/8"_s };
    }
    void internalIp()
    {
        QFETCH(Arguments, arguments);
        QFETCH(QStringList, internal);
        QFETCH(bool, expected);
        QFETCH(QStringList, lines);
        // The fixture turns debug logging on and supplies the logger; LogCapture collects what it
        // writes, and loggedLines reads it out.
        const AgentLogFixture logging;
        const test::LogCapture capture;
        QCOMPARE(checkInternalIp(arguments, addresses(internal), logging.logger()), expected);
        QCOMPARE(loggedLines(capture), lines);
    }

    void externalIp_data()
    {
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<std::optional<QString>>("external");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("lines");

        // The external check adds its verdict to the log line as ": true" or ": false", unlike the
        // internal one.
        QTest::newRow("inside") << range(u"1.2.0.0/16"_s) << std::optional<QString>(u"1.2.3.4"_s) << true
                                << QStringList { u"D Checking cidrv4 of 1.2.0.0/16"_s,
                                       u"D Matched 1.2.3.4 to 1.2.0.0/16: true"_s };
        QTest::newRow("outside") << range(u"10.0.0.0/8"_s) << std::optional<QString>(u"1.2.3.4"_s) << false
                                 << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s,
                                        u"D Matched 1.2.3.4 to 10.0.0.0/8: false"_s };
        // Without an external address, the check logs that none was found and returns false.
        QTest::newRow("no public address")
            << range(u"10.0.0.0/8"_s) << std::optional<QString>() << false
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s, u"D No external IP found"_s };
        QTest::newRow("missing argument") << Arguments() << std::optional<QString>(u"1.2.3.4"_s) << false
                                          << QStringList { u"E Missing argument for externalIP task"_s };
    }
    void externalIp()
    {
        QFETCH(Arguments, arguments);
        QFETCH(std::optional<QString>, external);
        QFETCH(bool, expected);
        QFETCH(QStringList, lines);
        const AgentLogFixture logging;
        const test::LogCapture capture;
        QCOMPARE(checkExternalIp(arguments, external, logging.logger()), expected);
        QCOMPARE(loggedLines(capture), lines);
    }

    // Rows where the check throws CIDRErrors instead of returning. description is the error's
    // text, and lines is what was logged before the throw.
    void unparsableInputFailsTheCheck_data()
    {
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QString>("rangeText");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("lines");
        // A bad range fails before the check writes anything.
        QTest::newRow("internal range /33")
            << true << u"10.0.0.0/33"_s << u"10.0.0.1"_s << u"invalidCIDR(\"33\")"_s << QStringList();
        QTest::newRow("internal range with blank mask")
            << true << u"10.0.0.0/ 8"_s << u"10.0.0.1"_s << u"invalidCIDRMask(\" 8\")"_s << QStringList();
        QTest::newRow("external range octet 256") << false << u"10.0.0.256/8"_s << u"10.0.0.1"_s
                                                  << u"invalidCIDR(\"10.0.0.256\")"_s << QStringList();
        // An IPv6 external address throws because it is parsed as a dotted quad, which happens
        // after the range line has already been logged.
        QTest::newRow("external IPv6 public address")
            << false << u"10.0.0.0/8"_s << u"2001:db8::1"_s << u"invalidDottedQuad(\"2001:db8::1\")"_s
            << QStringList { u"D Checking cidrv4 of 10.0.0.0/8"_s };
    }
    void unparsableInputFailsTheCheck()
    {
        QFETCH(bool, internal);
        QFETCH(QString, rangeText);
        QFETCH(QString, address);
        QFETCH(QString, description);
        QFETCH(QStringList, lines);
        const AgentLogFixture logging;
        const test::LogCapture capture;
        try {
            if (internal)
                checkInternalIp(range(rangeText), addresses({ u"4:"_s + address }), logging.logger());
            else
                checkExternalIp(range(rangeText), address, logging.logger());
            // Reached only if neither check threw.
            QFAIL("the check did not fail");
        } catch (const CIDRErrors &error) {
            QCOMPARE(error.description(), description);
        }
        // The lines are compared after the catch, so they hold only what was written before the
        // throw.
        QCOMPARE(loggedLines(capture), lines);
    }

    void withoutLoggerNothingIsWritten()
    {
        // With a null logger, both checks still return their results but write nothing, even
        // though debug logging is on.
        const AgentLogFixture logging; // debug on, yet no logger given
        const test::LogCapture capture;
        QVERIFY(checkInternalIp(range(u"10.0.0.0/8"_s), addresses({ u"4:10.0.0.1"_s }), nullptr));
        QVERIFY(!checkExternalIp(Arguments(), std::nullopt, nullptr));
        QVERIFY(loggedLines(capture).isEmpty());
    }
};

ONDREL_TEST(AddressConditionsTest)
#include "tst_AddressConditions.moc"
