// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <functional>

#include "app/views/TextLabel.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

using Selecting = std::function<void(TextLabel &)>;
// Checks that a TextLabel squeezed to half its natural width, which then shows an ellipsis, still
// copies its full text. Each data row carries a Selecting function, declared a metatype so QFETCH
// can read it, that selects by keyboard, by menu or by range; the copy then comes from Ctrl+C or
// from the context menu through choose.
Q_DECLARE_METATYPE(Selecting)

namespace {

const QString serial = u"C02XK1ABJGH5-RACK-17-SLOT-04-BAY-B"_s;

/// Runs the command of the label's context menu whose title reads `title`.
void choose(TextLabel &label, const QString &title)
{
    // A right-click two pixels inside the label opens its context menu; the newest QMenu child is
    // taken as that menu.
    const QPoint inside(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, label.mapToGlobal(inside));
    QApplication::sendEvent(&label, &event);
    const QList<QMenu *> menus = label.findChildren<QMenu *>();
    QVERIFY(!menus.isEmpty());
    QMenu *menu = menus.last();
    for (QAction *action : menu->actions()) {
        // The & mnemonic and the tab-separated shortcut are dropped, so "&Copy\tCtrl+C" matches
        // "Copy".
        if (action->text().remove(u'&').section(u'\t', 0, 0) == title) {
            action->trigger();
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable(u"no "_s + title));
}

} // namespace

class TextLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyGivesTheWholeText_data()
    {
        QTest::addColumn<Selecting>("select");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QString>("copied");
        const auto all = [](TextLabel &label) { QTest::keyClick(&label, Qt::Key_A, Qt::ControlModifier); };
        QTest::newRow("Ctrl+A, Ctrl+C") << Selecting(all) << true << serial;
        QTest::newRow("Select All, Copy from the context menu")
            << Selecting([](TextLabel &label) { choose(label, u"Select All"_s); }) << false << serial;
        // The ellipsis stands for everything it cut off.
        QTest::newRow("from the fifth character through the ellipsis")
            << Selecting([](TextLabel &label) { label.setSelection(4, label.text().size() - 4); }) << true
            << serial.mid(4);
        QTest::newRow("before the ellipsis")
            << Selecting([](TextLabel &label) { label.setSelection(2, 6); }) << false << serial.mid(2, 6);
    }

    // A value cut off to fit is copied whole, by keyboard and by the context menu.
    void copyGivesTheWholeText()
    {
        QFETCH(Selecting, select);
        QFETCH(bool, byKeyboard);
        QFETCH(QString, copied);
        TextLabel label(serial, TextStyle::CalloutMonospaced);
        label.setSelectable(true);
        label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
        label.show();
        QVERIFY2(label.text().endsWith(QChar(0x2026)), qPrintable(label.text()));
        // Seeding the clipboard shows that the copy really replaced its contents.
        QApplication::clipboard()->setText(u"earlier"_s);

        select(label);
        if (byKeyboard)
            QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
        else
            choose(label, u"Copy"_s);
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QCOMPARE(label.fullText(), serial);
    }
};

ONDREL_TEST(TextLabelTest)
#include "tst_TextLabel.moc"
