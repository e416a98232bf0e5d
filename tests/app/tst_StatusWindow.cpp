// SPDX-License-Identifier: MIT
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "StatusWindowRenderer.h"
#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "VisibleTexts.h"
#include "app/views/AddressListView.h"
#include "app/views/AgentView.h"
#include "app/views/FingerprintsView.h"
#include "app/views/InterfaceListView.h"
#include "app/views/MachineView.h"
#include "app/views/StatusPage.h"
#include "app/views/StatusWindow.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using namespace ondrel;
using namespace ondrel::test;
using namespace Qt::StringLiterals;

using PageFactory = std::function<std::unique_ptr<StatusPage>(const ViewEnvironment &)>;
// Exercises the status window and its five pages through a view harness: tab order with each
// page's symbol and title, a hidden tab catching up on state, rendering every tab to an image, the
// narrowest width at which nothing is cut, and a separate rendering program run against an Xvfb
// display. PageFactory is declared a metatype so QFETCH can hand each data row a function that
// builds one page on its own, as make<Page> does.
Q_DECLARE_METATYPE(PageFactory)

namespace {

// Taking the address of one instantiation gives a plain function that fits PageFactory.
template<typename Page> std::unique_ptr<StatusPage> make(const ViewEnvironment &environment)
{
    return std::make_unique<Page>(environment);
}

} // namespace

class StatusWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The machine tab's symbol follows the model name: the rows expect a notebook to give macbook,
    // a mini PC macmini, and any other name the combined symbol.
    void tabsInOrderWithTheirSymbolsAndTitles_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("machineSymbol");
        QTest::newRow("laptop") << u"Orbit Notebook 14"_s << u"macbook"_s;
        QTest::newRow("small desktop") << u"NUC mini PC"_s << u"macmini"_s;
        QTest::newRow("anything else") << u"Unknown Device"_s << u"desktopcomputer.and.macbook"_s;
    }

    void tabsInOrderWithTheirSymbolsAndTitles()
    {
        QFETCH(QString, model);
        QFETCH(QString, machineSymbol);
        ViewHarness harness;
        harness.state.m_modelName = model;
        StatusWindow window(harness.environment());

        QCOMPARE(window.objectName(), u"mainwindow"_s);
        QCOMPARE(window.windowTitle(), u"Ondrel Agent"_s);
        // Each tab is flattened to text@symbol|title, so one comparison checks order, labels,
        // symbols and page titles together.
        QStringList tabs;
        for (int i = 0; i < window.tabs()->count(); ++i) {
            const auto *page = qobject_cast<StatusPage *>(window.tabs()->widget(i));
            QVERIFY(page);
            tabs += window.tabs()->tabText(i) + u'@' + page->symbol() + u'|' + page->windowTitle();
        }
        QCOMPARE(tabs,
            QStringList({ u"Agent@key|Agent Status"_s, u"Machine@"_s + machineSymbol + u"|Machine Details"_s,
                u"Interfaces@cable.connector|Network Interfaces"_s, u"Addresses@globe|IP Addresses"_s,
                u"Fingerprints@list.number|Fingerprints"_s }));
    }

    void aHiddenTabCatchesUpWhenShown()
    {
        ViewHarness harness;
        StatusWindow window(harness.environment());
        window.show();
        // The context arrives while tab 2, Interfaces, is still hidden; switching to it must show
        // the interface name from that context.
        harness.state.setContext(fixtures::officeContext());

        window.tabs()->setCurrentIndex(2);
        QVERIFY(visibleTexts(window.tabs()->currentWidget()).contains(u"wlp2s0"_s));
    }

    void everyTabRendersToAPicture()
    {
        ViewHarness harness;
        fixtures::fillShowcase(harness.state, harness.clock->now());
        StatusWindow window(harness.environment());
        window.resize(window.sizeHint());
        const QTemporaryDir folder;

        // renderTabs writes one image per tab into the folder and returns the paths, so five are
        // expected.
        const QStringList written = renderTabs(window, folder.path());

        QCOMPARE(written.size(), 5);
        for (const QString &path : written) {
            const QImage image(path);
            // The image is in device pixels: a 400 by 300 window at ratio 2 must give 800 by 600.
            QCOMPARE(image.size(), window.size() * window.devicePixelRatio());
            // More than a blank page: texts, symbols and cards in many shades.
            QSet<QRgb> colours;
            // Sampling every third pixel each way keeps the set small; more than 20 distinct
            // colours rules out a blank or flat image.
            for (int y = 0; y < image.height(); y += 3) {
                for (int x = 0; x < image.width(); x += 3)
                    colours.insert(image.pixel(x, y));
            }
            QVERIFY2(colours.size() > 20, qPrintable(path));
        }
    }

    void everyTabIsWholeAtTheNarrowestWidth_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<PageFactory>("makePage");
        QTest::newRow("agent") << 0 << PageFactory(&make<AgentView>);
        QTest::newRow("machine") << 1 << PageFactory(&make<MachineView>);
        QTest::newRow("interfaces") << 2 << PageFactory(&make<InterfaceListView>);
        QTest::newRow("addresses") << 3 << PageFactory(&make<AddressListView>);
        QTest::newRow("fingerprints") << 4 << PageFactory(&make<FingerprintsView>);
    }

    // The window, and each tab on its own, can be narrowed only as far as every card, badge
    // and time still shows whole: nothing sticks out of what holds it, nothing is squeezed.
    void everyTabIsWholeAtTheNarrowestWidth()
    {
        QFETCH(int, tab);
        QFETCH(PageFactory, makePage);
        ViewHarness harness;
        harness.files.writeDefaults({ { u"isRegistered"_s, true }, { u"serialMonitoring"_s, true } });
        fixtures::fillShowcase(harness.state, harness.clock->now());

        // Rows are laid out, and what holds them widened to fit, over a few turns of the loop.
        StatusWindow window(harness.environment());
        // Only the width is pushed to its limit: resize(1, height) asks for one pixel, and
        // QWidget::resize keeps the window at its minimum width instead.
        const int height = window.sizeHint().height();
        window.show();
        window.tabs()->setCurrentIndex(tab);
        window.resize(1, height);
        // Layouts settle over several event-loop turns, so the check is retried until no widget is
        // cut or kStateWaitMs runs out; the message lists whatever is still cut.
        QTRY_VERIFY2_WITH_TIMEOUT(
            cutWidgets(&window).isEmpty(), qPrintable(cutWidgets(&window).join(u"; "_s)), test::kStateWaitMs);
        const QTabBar *bar = window.tabs()->tabBar();
        // Each tab's rectangle must lie inside the bar, so no tab title is clipped at this width.
        for (int index = 0; index < bar->count(); ++index)
            QVERIFY2(bar->rect().contains(bar->tabRect(index)), qPrintable(bar->tabText(index)));

        // On its own, where the tab bar does not hold it wide, the tab narrows further.
        const std::unique_ptr<StatusPage> page = makePage(harness.environment());
        page->show();
        page->resize(1, height);
        QTRY_VERIFY2_WITH_TIMEOUT(cutWidgets(page.get()).isEmpty(),
            qPrintable(cutWidgets(page.get()).join(u"; "_s)), test::kStateWaitMs);
        // The lone page must end up narrower than the window, which shows the tab bar set the
        // window's minimum width.
        QVERIFY(page->width() < window.width());
    }

    void drawsOnARealXServer()
    {
        ONDREL_START_XVFB(xvfb);
        const QTemporaryDir folder;
        QProcess renderer;
        // The renderer gets the Xvfb session's environment, so the separate program draws on that
        // display.
        renderer.setProcessEnvironment(xvfb.environment());
        renderer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        renderer.start(QStringLiteral(ONDREL_RENDER_STATUS_WINDOW), { folder.path() });
        // A run over 60 seconds or a nonzero exit code fails the test.
        QVERIFY(renderer.waitForFinished(60'000));
        QCOMPARE(renderer.exitCode(), 0);
        // The renderer must leave one readable status-<tab>.png per tab in the folder it was
        // given.
        for (const char *tab : { "agent", "machine", "interfaces", "addresses", "fingerprints" })
            QVERIFY(!QImage(folder.filePath(u"status-%1.png"_s.arg(QLatin1String(tab)))).isNull());
    }
};

ONDREL_TEST(StatusWindowTest)
#include "tst_StatusWindow.moc"
