// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <exception>
#include <typeinfo>

namespace ondrel {

/// An error as a crash report carries it: the error's type name and its description.
struct ReportedError
{
    QString type;
    QString value;

    /// The dynamic type's name ("OndrelClientError", "std::runtime_error") and its description.
    static ReportedError from(const std::exception &error);
    /// The same for a caught failure; "unknown" and "unknown error" for one that is no std::exception.
    static ReportedError from(const std::exception_ptr &failure);

    /// A readable type name: demangled, without this project's namespace.
    static QString typeName(const std::type_info &type);

    friend bool operator==(const ReportedError &, const ReportedError &) = default;
};

} // namespace ondrel
