// SPDX-License-Identifier: MIT
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "VisibleTexts.h"
#include "app/views/ConditionBlock.h"
#include "app/views/ConditionView.h"
#include "app/views/FingerprintSection.h"
#include "app/views/FingerprintSectionMetrics.h"
#include "app/views/FingerprintsView.h"
#include "app/views/LazyColumn.h"
#include "app/views/TextLabel.h"
#include "support/FingerprintBuilders.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace ondrel::test::fixtures;
using namespace Qt::StringLiterals;

using OptionalFile = std::optional<FingerprintFile>;
// Registered so an optional fingerprint file can be a QTest data column.
Q_DECLARE_METATYPE(OptionalFile)

namespace {

using Type = FingerprintConditionType;

// The icon text expected before each rule's name.
const QString branch = u"@arrow.trianglehead.branch:blue"_s;

// A location with only its first part set. The header shows "L::: ": four parts joined by colons,
// with a trailing space.
LocationPoint at(const QString &location)
{
    return { location, {}, {}, {} };
}

// The name and location pairs that open each fingerprint's section.
QStringList header(const QString &name, const QString &location)
{
    return { u"name:"_s, name, u"Location:"_s, location };
}

QStringList officeTexts()
{
    return QStringList { u"Fingerprint file version: 12"_s }
    + header(u"Head office, floor 2"_s, u"loc-hq:lvl-2:: "_s)
        + QStringList { branch, u"Office network"_s, u"@network.badge.shield.half.filled:green"_s,
              u"Internal IP"_s, u"in"_s, u"10.20.0.0/16"_s, u"@arrow.triangle.2.circlepath:green"_s,
              u"Ping Check"_s, u"to"_s, u"10.20.0.1"_s, branch, u"Intranet"_s,
              u"@doc.text.magnifyingglass:green"_s, u"Web Content"_s, u"at"_s,
              u"https://intranet.example/health"_s, u"contains"_s, u"ok"_s, u"@link:red"_s, u"Connection"_s,
              u"to"_s, u"10.20.0.9:443"_s, u"contains"_s, u"???"_s, u"[NOT:red]"_s }
    + header(u"Remote site"_s, u"loc-rs::z-lab:p-7 "_s)
        + QStringList { branch, u"Public range"_s, u"@globe:green"_s, u"External IP"_s, u"in"_s,
              u"203.0.113.0/24"_s, u"@plus.circle:green"_s, u"Or Condition"_s, branch, u"Placeholder"_s,
              u"*No conditions*"_s };
}

/// Shared identities, argument look-up and the location text's empty parts.
FingerprintFile lookupFile()
{
    const FingerprintCondition ping = condition(Type::ping, { { u"address"_s, u"10.0.0.1"_s } });
    // Both fingerprints share the identifier "same" and both must be shown. The duplicate rule
    // names and the two identical ping conditions also all appear. Location parts {L1, "", Z3,
    // none} read "L1::Z3: ".
    const Fingerprint twin = fingerprint(u"same"_s, u"Twin"_s, { u"L1"_s, u""_s, u"Z3"_s, {} },
        { rule(u"Dup"_s, { ping, ping }), rule(u"Dup"_s, {}) });
    const Fingerprint lookups = fingerprint(u"same"_s, u"Look-ups"_s, at(u"L1"_s),
        { rule(u"Args"_s,
            { condition(
                  Type::webContent, { { u"URL"_s, u"https://upper.example"_s }, { u"match"_s, u""_s } }),
                condition(Type::connection,
                    { { u"hostport"_s, u"first:22"_s }, { u"hostport"_s, u"second:22"_s },
                        { u"ignored"_s, u"x"_s } }),
                condition(Type::ping, {}, true),
                condition(Type::internalIp, { { u"cidrRange"_s, u"10.0.0.0/33"_s } }) }) });
    // A negative version must be shown as is.
    return fileOf({ twin, lookups }, -3);
}

QStringList lookupTexts()
{
    const QStringList ping { u"@arrow.triangle.2.circlepath:green"_s, u"Ping Check"_s, u"to"_s,
        u"10.0.0.1"_s };
    return QStringList { u"Fingerprint file version: -3"_s } + header(u"Twin"_s, u"L1::Z3: "_s)
        + QStringList { branch, u"Dup"_s } + ping + ping
        + QStringList { branch, u"Dup"_s, u"*No conditions*"_s } + header(u"Look-ups"_s, u"L1::: "_s)
        + QStringList { branch, u"Args"_s, u"@doc.text.magnifyingglass:green"_s, u"Web Content"_s, u"at"_s,
              u"???"_s, u"contains"_s, u""_s, u"@link:green"_s, u"Connection"_s, u"to"_s, u"first:22"_s,
              u"contains"_s, u"???"_s, u"@arrow.triangle.2.circlepath:red"_s, u"Ping Check"_s, u"to"_s,
              u"???"_s, u"[NOT:red]"_s, u"@network.badge.shield.half.filled:green"_s, u"Internal IP"_s,
              u"in"_s, u"10.0.0.0/33"_s };
}

// A 5000-character word that has no break points, used to check that labels do not widen the tab.
const QString longText = QString(5000, u'W');
// Texts that must appear literally: markup that rich text would render, ampersands and entities,
// QString::arg placeholders, right-to-left script, and the long word.
const QStringList hostile { u"<b>bold</b>"_s, u"<img src=\"file:///etc/hostname\">"_s, u"R&D &amp; &&x"_s,
    u"%1 %2 %L1"_s, u"مكتب القاهرة الرئيسي"_s, longText };

FingerprintFile hostileFile()
{
    QList<Fingerprint> fingerprints;
    // Each text fills the identifier, name, three of the four location parts, the rule name, and
    // the condition's url and match.
    for (const QString &text : hostile)
        fingerprints.append(fingerprint(text, text, { text, text, {}, text },
            { rule(text, { condition(Type::webContent, { { u"url"_s, text }, { u"match"_s, text } }) }) }));
    // The largest qint64 as version, expected as 9223372036854775807.
    return fileOf(fingerprints, std::numeric_limits<qint64>::max());
}

/// The condition types in `rules`, nested ones too.
void collectTypes(const QList<FingerprintRule> &rules, QSet<Type> &types)
{
    // Recurses into each condition's own rules, so types nested under an Or condition are counted
    // too.
    for (const FingerprintRule &rule : rules) {
        for (const FingerprintCondition &condition : rule.conditions) {
            types.insert(condition.type);
            collectTypes(condition.rules, types);
        }
    }
}

} // namespace

class FingerprintsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<OptionalFile>("file");
        QTest::addColumn<QStringList>("expected");

        // Without any file the tab shows only "None".
        QTest::newRow("no file yet") << OptionalFile() << QStringList { u"None"_s };
        QTest::newRow("no fingerprints, version 0")
            << OptionalFile(fileOf({}, 0)) << QStringList { u"Fingerprint file version: 0"_s };
        // Version 5000000000 does not fit in 32 bits and must be shown whole. The place without
        // rules shows only its header.
        QTest::newRow("a version beyond 32 bits, a place without rules")
            << OptionalFile(fileOf({ fingerprint(u"x"_s, u"Empty"_s, at(u"L"_s), {}) }, 5'000'000'000))
            << QStringList { u"Fingerprint file version: 5000000000"_s } + header(u"Empty"_s, u"L::: "_s);
        QTest::newRow("every condition type, in file order") << OptionalFile(officeFile()) << officeTexts();
        QTest::newRow("shared identities, argument look-up, negative version")
            << OptionalFile(lookupFile()) << lookupTexts();
    }

    // What "every condition type" promises: a new type has its card in the office file too.
    void officeFileHoldsEveryConditionType()
    {
        QSet<Type> types;
        for (const Fingerprint &fingerprint : officeFile().fingerprints)
            collectTypes(fingerprint.rules, types);
        // Fails as soon as a condition type is added without also being used in the office file.
        QCOMPARE(std::size_t(types.size()), kFingerprintConditionTypeCount);
    }

    void texts()
    {
        QFETCH(OptionalFile, file);
        QFETCH(QStringList, expected);
        ViewHarness harness;
        harness.state.setFingerprintFile(file);
        // The 3000 px height is tall enough for all sections of these small files to be made and
        // read.
        const auto view
            = harness.show(std::make_unique<FingerprintsView>(harness.environment()), { 640, 3000 });
        QCOMPARE(visibleTexts(view.get()), expected);
        QCOMPARE(view->windowTitle(), u"Fingerprints"_s);
    }

    void outsideTextIsShownAsItIsWithoutWideningTheTab()
    {
        ViewHarness harness;
        harness.state.setFingerprintFile(hostileFile());
        const auto view
            = harness.show(std::make_unique<FingerprintsView>(harness.environment()), { 640, 6000 });
        // Lets the pending layout finish before widths and geometries are measured.
        QCoreApplication::processEvents();

        const QStringList texts = visibleTexts(view.get());
        QCOMPARE(texts.first(), u"Fingerprint file version: 9223372036854775807"_s);
        for (const QString &text : hostile) {
            QVERIFY2(texts.count(text) == 4, qPrintable(text.left(40))); // name, rule, url, match
            // The location header joins the three set parts and the empty third part: "%1:%1::%1
            // ".
            QVERIFY(texts.contains(u"%1:%1::%1 "_s.arg(text)));
        }
        for (const TextLabel *label : view->findChildren<TextLabel *>()) {
            // Plain text, so the markup samples show literally and the image tag is never loaded.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->width() <= view->width());
        }
        // The long word must not push the view's preferred width up to 400 px or beyond.
        QVERIFY(view->minimumSizeHint().width() < 400);
        for (QWidget *section : view->sections()->liveItems())
            QVERIFY(section->geometry().right() < view->sections()->viewport()->width());
    }

    void sectionHeightsAreKnownBeforeTheSectionsAreMade()
    {
        ViewHarness harness;
        // Heights computed from the icons alone must equal the height of each section actually
        // built. This lets the column be sized without making every section.
        const FingerprintSectionMetrics metrics(harness.icons);
        for (const FingerprintFile &sample : { officeFile(), lookupFile(), hostileFile(), largeFile(3) }) {
            for (const Fingerprint &fingerprint : sample.fingerprints) {
                FingerprintSection section(fingerprint, harness.icons);
                QCOMPARE(metrics.sectionHeight(fingerprint), section.sizeHint().height());
            }
        }
    }

    void thousandsOfFingerprintsAreMadeOnlyWhereTheyAreSeen()
    {
        ViewHarness harness;
        harness.state.setFingerprintFile(largeFile(5000));
        const auto view
            = harness.show(std::make_unique<FingerprintsView>(harness.environment()), { 620, 520 });
        LazyColumn *sections = view->sections();
        // All 5000 rows are counted, yet fewer than 10 section widgets exist at the 520 px height.
        QCOMPARE(sections->count(), 5000);
        QVERIFY(sections->liveItems().size() < 10);
        QVERIFY(visibleTexts(view.get()).contains(u"Place 0"_s));

        // Scrolling to the end must build the last place and drop the first one.
        sections->verticalScrollBar()->setValue(sections->verticalScrollBar()->maximum());
        const QStringList texts = visibleTexts(view.get());
        QVERIFY(texts.contains(u"Place 4999"_s));
        QVERIFY(!texts.contains(u"Place 0"_s));
        QVERIFY(sections->liveItems().size() < 10);

        // Coming back to the tab, or a new file, keeps the place in the list.
        view->hide();
        view->show();
        // Hiding, showing and setting a new file with the same content must all keep the scroll
        // position at the end.
        harness.state.setFingerprintFile(largeFile(5000));
        QVERIFY(visibleTexts(view.get()).contains(u"Place 4999"_s));
    }

    void aNewFileReplacesTheTab()
    {
        ViewHarness harness;
        const auto view
            = harness.show(std::make_unique<FingerprintsView>(harness.environment()), { 640, 3000 });
        QCOMPARE(visibleTexts(view.get()), QStringList { u"None"_s });
        harness.state.setFingerprintFile(officeFile());
        QCOMPARE(visibleTexts(view.get()), officeTexts());
        // A later file with no fingerprints must replace the office sections entirely, leaving
        // only its version.
        harness.state.setFingerprintFile(fileOf({}, 13));
        QCOMPARE(visibleTexts(view.get()), QStringList { u"Fingerprint file version: 13"_s });
    }

    void conditionCardsSitInsideTheRulesBar()
    {
        ViewHarness harness;
        // Three identical ping conditions, so the spacing between cards can be measured.
        const QList<FingerprintCondition> conditions(3, condition(Type::ping, { { u"address"_s, u"h"_s } }));
        ConditionBlock block(conditions, harness.icons);
        block.resize(block.sizeHint());
        block.show();
        QCoreApplication::processEvents();

        const QList<ConditionView *> cards = block.findChildren<ConditionView *>();
        QCOMPARE(cards.size(), 3);
        for (int i = 0; i < cards.size(); ++i) {
            const QRect card(cards[i]->mapTo(&block, QPoint(0, 0)), cards[i]->size());
            // Each card starts 20 px from the block's left edge.
            QCOMPARE(card.left(), 20);
            if (i > 0) {
                const QRect above(cards[i - 1]->mapTo(&block, QPoint(0, 0)), cards[i - 1]->size());
                // bottom() is inclusive, so the 1 is subtracted to get the 10 px gap between
                // cards.
                QCOMPARE(card.top() - above.bottom() - 1, 10);
            }
        }
        // The rules bar is 2 px wide at x = 0, inset 4 px at both top and bottom.
        QCOMPARE(block.barRect(), QRect(0, 4, 2, block.height() - 8));
    }
};

ONDREL_TEST(FingerprintsViewTest)
#include "tst_FingerprintsView.moc"
