// SPDX-License-Identifier: MIT
#include "os/crash/ReportedError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "wire/Error.h"

namespace ondrel {

// typeid on the reference gives the thrown object's dynamic type, so a std::runtime_error caught
// as std::exception is named std::runtime_error.
ReportedError ReportedError::from(const std::exception &error)
{
    // The project's error types name no secret in their description.
    return { typeName(typeid(error)), describe(error) };
}

ReportedError ReportedError::from(const std::exception_ptr &failure)
{
    if (failure) {
        try {
            // Rethrowing inside try is how the held exception is inspected. A null pointer, or an
            // exception of any other type, falls through to "unknown".
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            return from(error);
        } catch (...) { }
    }
    return { QStringLiteral("unknown"), describe(failure) };
}

QString ReportedError::typeName(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer that the unique_ptr frees. On failure the status is
    // nonzero and the raw type name is used instead.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const QString ownNamespace = QStringLiteral("ondrel::");
    // Only a leading prefix is removed. ondrel::ClientError becomes ClientError, while a template
    // name that only mentions ondrel:: inside keeps it.
    if (name.startsWith(ownNamespace))
        name.remove(0, ownNamespace.size());
    return name;
}

} // namespace ondrel
