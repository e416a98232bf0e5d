// SPDX-License-Identifier: MIT
#include "VisibleTexts.h"

#include <QWidget>

#include "app/views/BadgeLabel.h"
#include "app/views/CopyButton.h"
#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"

namespace ondrel::test {

namespace {

// Walks depth-first, adding a widget's token before its children's, with children in the order
// children() lists them.
void collect(const QWidget *root, const QWidget *widget, QStringList &tokens)
{
    // The root is exempt, so a hidden root still yields its content; any other hidden widget is
    // skipped along with its whole subtree, since the return comes before the recursion.
    if (!widget->isVisibleTo(root) && widget != root)
        return;
    if (const auto *text = qobject_cast<const TextLabel *>(widget)) {
        tokens += text->font().italic() ? u'*' + text->fullText() + u'*' : text->fullText();
    } else if (const auto *symbol = qobject_cast<const SymbolLabel *>(widget)) {
        // A symbol named "x" gives "@x" when primary, otherwise "@x:" followed by its tint name.
        tokens += symbol->tint() == SymbolTint::Primary ? u'@' + symbol->symbol()
                                                        : u'@' + symbol->symbol() + u':' + symbol->tintName();
    } else if (const auto *badge = qobject_cast<const BadgeLabel *>(widget)) {
        tokens += u'[' + badge->text() + u':' + badge->tintName() + u']';
    } else if (const auto *copy = qobject_cast<const CopyButton *>(widget)) {
        // A widget of none of these classes adds no token, but its children are still visited.
        tokens += QStringLiteral("copy(%1)").arg(copy->toolTip());
    }
    for (const QObject *child : widget->children()) {
        if (const auto *childWidget = qobject_cast<const QWidget *>(child))
            collect(root, childWidget, tokens);
    }
}

} // namespace

QStringList visibleTexts(const QWidget *root)
{
    QStringList tokens;
    collect(root, root, tokens);
    return tokens;
}

QStringList cutWidgets(const QWidget *root)
{
    QStringList cut;
    // findChildren is recursive, so each descendant is checked against its own parent, not against
    // root.
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        const QWidget *around = widget->parentWidget();
        const QRect box = widget->geometry();
        // right() is left + width − 1: at x 600, width 40 fits a 640-wide parent (right 639),
        // while width 41 reaches 640 and counts as cut.
        if (box.left() < 0 || box.right() >= around->width()
            || widget->width() < widget->minimumSizeHint().width())
            cut += QStringLiteral("%1 at x %2, width %3 in %4 of width %5")
                       .arg(QString::fromLatin1(widget->metaObject()->className()))
                       .arg(box.left())
                       .arg(box.width())
                       .arg(QString::fromLatin1(around->metaObject()->className()))
                       .arg(around->width());
    }
    return cut;
}

} // namespace ondrel::test
