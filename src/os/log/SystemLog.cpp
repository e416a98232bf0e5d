// SPDX-License-Identifier: MIT
#include "os/log/SystemLog.h"

#include <QMessageLogger>

#include "BuildInfo.h"

namespace ondrel {

namespace {

// Declared constexpr so the static_assert below runs this check at compile time.
constexpr bool isAscii(const char *text)
{
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) > 0x7f)
            return false;
    }
    return true;
}

// So Latin-1 decodes it exactly as UTF-8 would, with no validation to run.
static_assert(isAscii(BuildInfo::bundleIdentifier), "the application identifier must be ASCII");

// The category must not be destroyed before the name it points to.
struct OwnedCategory
{
    // Declared before category, so it is built first and destroyed last; category's constructor is
    // given name's bytes.
    std::shared_ptr<const QByteArray> name;
    QLoggingCategory category;
    explicit OwnedCategory(std::shared_ptr<const QByteArray> n)
        : name(std::move(n))
        , category(name->constData(), QtDebugMsg)
    { }
};

} // namespace

SystemLog::SystemLog(const QString &subsystem, const QString &category)
    : m_subsystem(subsystem)
    , m_category(category)
    , m_name(std::make_shared<const QByteArray>(categoryName(subsystem, category)))
{
    auto owned = std::make_shared<const OwnedCategory>(m_name);
    // Aliasing constructor: the pointer is to the category, but it shares ownership of the whole
    // OwnedCategory, so every copy of this handle keeps one category and its name alive.
    m_logCategory = std::shared_ptr<const QLoggingCategory>(owned, &owned->category);
}

SystemLog SystemLog::agent(const QString &category)
{
    // Latin-1 decoding is exact here only because the static_assert above holds the identifier to
    // ASCII.
    return SystemLog(QString::fromLatin1(BuildInfo::bundleIdentifier), category);
}

QByteArray SystemLog::categoryName(const QString &subsystem, const QString &category)
{
    // Subsystem "a.b" and category "net" give "a.b/net"; journalHandler splits the name at its
    // last slash.
    return (subsystem + QLatin1Char('/') + category).toUtf8();
}

void SystemLog::debug(const QString &message) const
{
    // The enabled check skips UTF-8 conversion when the level is off; "%s" keeps a '%' in the
    // message from being read as a format.
    if (m_logCategory->isDebugEnabled())
        QMessageLogger().debug(*m_logCategory, "%s", qUtf8Printable(message));
}

void SystemLog::info(const QString &message) const
{
    if (m_logCategory->isInfoEnabled())
        QMessageLogger().info(*m_logCategory, "%s", qUtf8Printable(message));
}

void SystemLog::warning(const QString &message) const
{
    if (m_logCategory->isWarningEnabled())
        QMessageLogger().warning(*m_logCategory, "%s", qUtf8Printable(message));
}

void SystemLog::error(const QString &message) const
{
    // Qt's critical level is what this log calls an error; the handler maps it to LOG_ERR.
    if (m_logCategory->isCriticalEnabled())
        QMessageLogger().critical(*m_logCategory, "%s", qUtf8Printable(message));
}

} // namespace ondrel
