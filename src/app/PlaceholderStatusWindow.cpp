// SPDX-License-Identifier: MIT
#include "app/PlaceholderStatusWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ondrel {

// Builds one centred plain-text label in a vertical layout; nothing is stored and nothing changes
// after construction.
PlaceholderStatusWindow::PlaceholderStatusWindow(QWidget *parent)
    : QWidget(parent)
{
    // Same object name as the window createStatusWindow describes, so either window answers to
    // "mainwindow".
    setObjectName(QStringLiteral("mainwindow"));
    setWindowTitle(tr("Ondrel Agent"));
    auto *text = new QLabel(tr("The agent is running. Its status appears in this window."), this);
    // Plain text, so no translated string is ever read as rich-text markup.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setMargin(24);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
}

} // namespace ondrel
