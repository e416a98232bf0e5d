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

    /// The dynamic type's name ("OndrelClientError", "std::runtime_error") and `what()`.
    static ReportedError from(const std::exception &error);

    /// A readable type name: demangled, without this project's namespace.
    static QString typeName(const std::type_info &type);

    friend bool operator==(const ReportedError &, const ReportedError &) = default;
};

} // namespace ondrel
