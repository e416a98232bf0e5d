// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

namespace ondrel {

/**
 * The base of this project's error types: each keeps its own cases and accessors and hands
 * its description in at construction. The description is fixed from then on and what()
 * is its UTF-8 form, made once, so an error made on a worker thread is safe to read
 * anywhere. Never carries a secret: descriptions reach logs and crash reports.
 */
class Error : public std::exception
{
public:
    /// The error's own text, as logs and crash reports show it.
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    explicit Error(QString description);

private:
    QString m_description;
    QByteArray m_what;
};

/// An Error's description, the what() of any other exception, or "unknown error".
QString describe(const std::exception &error);
/// The same for a failure caught as a pointer; "unknown error" also for none.
QString describe(const std::exception_ptr &failure);

/**
 * `read` applied to the failure when it is an E, else `otherwise`. For choosing by the
 * error's case where only the exception pointer was kept.
 */
template<typename E, typename Read, typename Result>
Result inspectFailure(const std::exception_ptr &failure, Read read, Result otherwise)
{
    if (!failure)
        return otherwise;
    try {
        std::rethrow_exception(failure);
    } catch (const E &error) {
        return read(error);
    } catch (...) { }
    return otherwise;
}

} // namespace ondrel
