// SPDX-License-Identifier: MIT
#include "app/BundledImages.h"

#include <QFile>

#include "app/AppResources.h"
#include "app/SvgIconEngine.h"

namespace ondrel {

namespace {

// Builds the resource path from the name as given, for example "OndrelLogoBW" becomes
// ":/images/OndrelLogoBW.svg"; hasImage() decides whether that name may be used.
QString imagePath(const QString &name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

} // namespace

BundledImages::BundledImages()
    : m_log(SystemLog::agent(QStringLiteral("BundledImages")))
{
    registerAppResources();
}

bool BundledImages::hasImage(const QString &name) const
{
    // An empty name or one with a slash is refused before the file is looked for, so a name cannot
    // reach outside the images folder.
    return !name.isEmpty() && !name.contains(u'/') && QFile::exists(imagePath(name));
}

QIcon BundledImages::image(const QString &name) const
{
    std::optional<QColor> tint;
    QString path = imagePath(name);
    if (!hasImage(name)) {
        m_log.debug(QStringLiteral("No image named \"%1\"; showing a placeholder").arg(name));
        // The placeholder is drawn gray so it stands apart from a real image.
        path = QStringLiteral(":/fallback.svg");
        tint = QColor(Qt::gray);
    }
    QFile file(path);
    // A file that cannot be opened hands the engine an empty byte array rather than failing here.
    return QIcon(new SvgIconEngine(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), tint));
}

} // namespace ondrel
