// SPDX-License-Identifier: MIT
#include "wire/Error.h"

namespace ondrel {

// m_description is declared first, so m_what is built from the text already moved into it; what()
// returns that buffer, fixed from then on.
Error::Error(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{ }

QString describe(const std::exception &error)
{
    // An Error gives its description directly, without going through the UTF-8 form in what().
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString describe(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return describe(error);
    } catch (...) { }
    return QStringLiteral("unknown error");
}

} // namespace ondrel
