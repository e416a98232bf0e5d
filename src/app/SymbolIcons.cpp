// SPDX-License-Identifier: MIT
#include "app/SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "app/AppResources.h"
#include "app/SvgIconEngine.h"

namespace ondrel {

namespace {

const QString symbolFolder = QStringLiteral(":/symbols/");
const QString fallbackPath = QStringLiteral(":/fallback.svg");

QByteArray readResource(const QString &path)
{
    QFile file(path);
    // A resource that cannot be opened yields an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor dimmed(QColor colour, qreal opacity)
{
    // Scales the existing alpha. Opaque text at 0.55 ends at alpha 0.55; a colour already at 0.5
    // ends at 0.275.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

} // namespace

SymbolIcons::SymbolIcons(QPalette palette)
    : m_palette(std::move(palette))
    , m_log(SystemLog::agent(QStringLiteral("SymbolIcons")))
{
    // Registers the resources before any lookup so the ":/symbols/" paths resolve.
    registerAppResources();
}

QPalette SymbolIcons::defaultPalette()
{
    return QGuiApplication::palette();
}

bool SymbolIcons::hasSymbol(const QString &symbolName) const
{
    // An empty name or one containing '/' is refused, so only files directly in the symbol folder
    // count.
    return !symbolName.isEmpty() && !symbolName.contains(u'/')
        && QFile::exists(symbolFolder + symbolName + QStringLiteral(".svg"));
}

QStringList SymbolIcons::symbolNames()
{
    // This is static, so it registers the resources itself and does not rely on a constructor
    // having run.
    registerAppResources();
    QStringList names;
    for (const QString &file :
        QDir(symbolFolder).entryList({ QStringLiteral("*.svg") }, QDir::Files, QDir::Name))
        names += file.chopped(4);
    return names;
}

QIcon SymbolIcons::icon(const QString &symbolName, SymbolTint tint) const
{
    QString path = symbolFolder + symbolName + QStringLiteral(".svg");
    if (!hasSymbol(symbolName)) {
        // m_reportedUnknown is mutable so this const method logs each unknown name once. Later
        // requests for that name still get the fallback, silently.
        if (!m_reportedUnknown.contains(symbolName)) {
            m_reportedUnknown.insert(symbolName);
            m_log.debug(
                QStringLiteral("No artwork for symbol \"%1\"; showing a placeholder").arg(symbolName));
        }
        path = fallbackPath;
    }
    // Each call builds a new engine, so icons of the same symbol do not share pixmap caches.
    return QIcon(new SvgIconEngine(readResource(path), color(tint)));
}

QColor SymbolIcons::color(SymbolTint tint) const
{
    switch (tint) {
    case SymbolTint::Primary:
        return m_palette.color(QPalette::WindowText);
    case SymbolTint::Secondary:
        return dimmed(m_palette.color(QPalette::WindowText), 0.55);
    case SymbolTint::Gray:
        return QColor(0x8a, 0x8a, 0x90);
    case SymbolTint::Accent:
        return m_palette.color(QPalette::Highlight);
    case SymbolTint::Red:
        return QColor(0xe0, 0x44, 0x3e);
    case SymbolTint::Green:
        return QColor(0x2f, 0xa6, 0x5a);
    case SymbolTint::Blue:
        return QColor(0x2f, 0x7b, 0xe5);
    }
    // Reached only for a value outside the enumerators; it gives the Primary colour.
    return m_palette.color(QPalette::WindowText);
}

} // namespace ondrel
