// SPDX-License-Identifier: MIT
#include "wire/JsonDecodeError.h"

namespace ondrel {

namespace {
// Builds, for example, "typeMismatch at items[2].id: expected integer, found string"; an empty
// path or detail leaves out that part and its separator.
QString descriptionOf(JsonDecodeError::Kind kind, const QString &path, const QString &detail)
{
    QString text = JsonDecodeError::kindName(kind);
    if (!path.isEmpty())
        text += QStringLiteral(" at ") + path;
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}
} // namespace

// m_path keeps the bare path, so callers can read it apart from the formatted description.
JsonDecodeError::JsonDecodeError(Kind kind, const QString &path, const QString &detail)
    : Error(descriptionOf(kind, path, detail))
    , m_kind(kind)
    , m_path(path)
{ }

QString JsonDecodeError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::KeyNotFound:
        return QStringLiteral("keyNotFound");
    case Kind::ValueNotFound:
        return QStringLiteral("valueNotFound");
    case Kind::TypeMismatch:
        return QStringLiteral("typeMismatch");
    case Kind::DataCorrupted:
        return QStringLiteral("dataCorrupted");
    }
    // Reached only for a value outside the enumerators, such as one made by a cast; it reads as
    // dataCorrupted.
    return QStringLiteral("dataCorrupted");
}

} // namespace ondrel
