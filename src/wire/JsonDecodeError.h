// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "wire/Error.h"

namespace ondrel {

/// A JSON body or file that does not have the expected form.
class JsonDecodeError : public Error
{
public:
    enum class Kind {
        KeyNotFound, // a required key is absent
        ValueNotFound, // a required key holds null
        TypeMismatch, // a value of another JSON type
        DataCorrupted, // not JSON at all, or a value outside its allowed set
    };

    JsonDecodeError(Kind kind, const QString &path, const QString &detail = {});

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_path;
};

} // namespace ondrel
