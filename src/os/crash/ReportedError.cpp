// SPDX-License-Identifier: MIT
#include "os/crash/ReportedError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ondrel {

ReportedError ReportedError::from(const std::exception &error)
{
    // The project's error types carry their description as what(); it names no secret.
    return { typeName(typeid(error)), QString::fromUtf8(error.what()) };
}

QString ReportedError::typeName(const std::type_info &type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const QString ownNamespace = QStringLiteral("ondrel::");
    if (name.startsWith(ownNamespace))
        name.remove(0, ownNamespace.size());
    return name;
}

} // namespace ondrel
