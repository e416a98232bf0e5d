// SPDX-License-Identifier: MIT
#include "wire/StrictJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <variant>

#include "wire/JsonText.h"
#include "wire/JsonNumbers.h"

namespace ondrel {

namespace {

using Kind = JsonDecodeError::Kind;

// The name put after "found" in a mismatch message. Qt reports integers and fractions both as
// Double, so each one shows as "number".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Produces a detail such as "expected integer, found string". Marked noreturn, so callers need no
// return after it.
[[noreturn]] void mismatch(const QString &path, const QString &expected, const QJsonValue &found)
{
    throw JsonDecodeError(
        Kind::TypeMismatch, path, QStringLiteral("expected %1, found %2").arg(expected, typeName(found)));
}

// A value that is not a number is a TypeMismatch. A number Qt did not store as a 64-bit integer,
// such as "2.5" or "1e30", is DataCorrupted instead.
qint64 integerOf(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        mismatch(path, QStringLiteral("integer"), value);
    // parseObject hands Qt every whole number within 64 bits as a plain integer, which Qt
    // keeps exact; whatever else reaches here as a number is a fraction or out of range.
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong)
        throw JsonDecodeError(Kind::DataCorrupted, path, QStringLiteral("not a whole number within 64 bits"));
    return number.toLongLong();
}

// The text for Qt's reader; throws for numbers that it would misread.
QByteArray withExactIntegers(const QByteArray &body)
{
    // Each number fault becomes a DataCorrupted error with an empty path, the document's level,
    // before any member is read.
    const std::variant<QByteArray, JsonNumbers::Fault> checked = JsonNumbers::withExactIntegers(body);
    if (const auto *fault = std::get_if<JsonNumbers::Fault>(&checked)) {
        const QString token = QString::fromLatin1(fault->token);
        throw JsonDecodeError(Kind::DataCorrupted, {},
            fault->problem == JsonNumbers::Fault::Problem::malformed
                ? QStringLiteral("not valid JSON: malformed number ") + token
                : QStringLiteral("the number %1 cannot be read exactly").arg(token));
    }
    return std::get<QByteArray>(checked);
}

// The characters JSON allows after a backslash; the four digits that follow 'u' are not checked
// here.
bool isJsonEscape(char c)
{
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't'
        || c == 'u';
}

// Qt's reader takes a control character inside a string as it stands, and an unknown escape
// ("\q", "\x41") as the bare character; JSON allows neither. What is wrong, if anything.
std::optional<QString> stringFault(const QByteArray &body)
{
    // Outside strings only an opening quote matters; other bytes there, line feeds included, are
    // left to Qt's reader.
    bool inString = false;
    for (qsizetype at = 0; at < body.size(); ++at) {
        const char c = body.at(at);
        if (!inString) {
            inString = c == '"';
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return QStringLiteral("a control character in a string");
        } else if (c == '\\') {
            ++at; // the escaped character never ends the string
            // A backslash as the last byte leaves nothing to check here.
            if (at < body.size() && !isJsonEscape(body.at(at)))
                return QStringLiteral("an unknown escape in a string");
        } else if (c == '"') {
            inString = false;
        }
    }
    return std::nullopt;
}

// Three checks run in order, each throwing DataCorrupted with an empty path: strings on the raw
// body, then numbers, then whatever Qt's reader refuses. Only the first fault found is reported.
QJsonDocument parseDocument(const QByteArray &body)
{
    if (const std::optional<QString> fault = stringFault(body))
        throw JsonDecodeError(Kind::DataCorrupted, {}, QStringLiteral("not valid JSON: ") + *fault);
    QJsonParseError error;
    // Qt parses the rewritten text, so every whole number within 64 bits reaches it as a plain
    // integer.
    QJsonDocument document = parseJsonText(withExactIntegers(body), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(
            Kind::DataCorrupted, {}, QStringLiteral("not valid JSON: ") + error.errorString());
    return document;
}

} // namespace

// path places this object in the document and prefixes every key in its errors; an empty path
// marks the top level.
StrictJson::StrictJson(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{ }

// An empty path and "id" give "id"; "owner" and "id" give "owner.id".
QString StrictJson::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

// Static, because it builds on the array path it is given and not on m_path: "items" and 2 give
// "items[2]".
QString StrictJson::pathOf(const QString &arrayPath, qsizetype index)
{
    return arrayPath + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Tells an absent key (KeyNotFound) from an explicit null (ValueNotFound). Every require* accessor
// goes through here before it checks the type.
QJsonValue StrictJson::present(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        throw JsonDecodeError(Kind::KeyNotFound, pathOf(key));
    if (it->isNull())
        throw JsonDecodeError(Kind::ValueNotFound, pathOf(key));
    return *it;
}

// The type is checked only after present(), so a null is ValueNotFound and never a mismatch
// reading "found null".
QString StrictJson::requireString(const QString &key) const
{
    const QJsonValue value = present(key);
    if (!value.isString())
        mismatch(pathOf(key), QStringLiteral("string"), value);
    return value.toString();
}

// A missing key and a null both give none. Any other value goes through requireString, so a wrong
// type still throws instead of being ignored.
std::optional<QString> StrictJson::optionalString(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireString(key);
}

qint64 StrictJson::requireInteger(const QString &key) const
{
    return integerOf(present(key), pathOf(key));
}

// Same rule as optionalString. integerOf is called directly because the value is already known to
// be present and not null.
std::optional<qint64> StrictJson::optionalInteger(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return integerOf(value, pathOf(key));
}

bool StrictJson::requireBool(const QString &key) const
{
    const QJsonValue value = present(key);
    if (!value.isBool())
        mismatch(pathOf(key), QStringLiteral("boolean"), value);
    return value.toBool();
}

std::optional<bool> StrictJson::optionalBool(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireBool(key);
}

QJsonObject StrictJson::requireObject(const QString &key) const
{
    const QJsonValue value = present(key);
    if (!value.isObject())
        mismatch(pathOf(key), QStringLiteral("object"), value);
    return value.toObject();
}

std::optional<QJsonObject> StrictJson::optionalObject(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireObject(key);
}

QJsonArray StrictJson::requireArray(const QString &key) const
{
    const QJsonValue value = present(key);
    if (!value.isArray())
        mismatch(pathOf(key), QStringLiteral("array"), value);
    return value.toArray();
}

std::optional<QJsonArray> StrictJson::optionalArray(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireArray(key);
}

// rule can be a parser such as IsoDate::parseWholeSeconds, whose signature fits. A string it
// refuses is DataCorrupted with the text quoted, while a value that is not a string is still a
// TypeMismatch.
QDateTime StrictJson::requireDate(
    const QString &key, const std::function<std::optional<QDateTime>(QStringView)> &rule) const
{
    const QString text = requireString(key);
    const std::optional<QDateTime> moment = rule(text);
    if (!moment)
        throw JsonDecodeError(Kind::DataCorrupted, pathOf(key),
            QStringLiteral("date \"%1\" is not in the expected format").arg(text));
    return *moment;
}

// For one array element, with path used as given, for example one built by pathOf(arrayPath,
// index). A null element is ValueNotFound, as a null member is.
QJsonObject StrictJson::objectElement(const QJsonValue &value, const QString &path)
{
    if (value.isNull())
        throw JsonDecodeError(Kind::ValueNotFound, path);
    if (!value.isObject())
        mismatch(path, QStringLiteral("object"), value);
    return value.toObject();
}

// Same rule as objectElement, for elements that must be strings.
QString StrictJson::stringElement(const QJsonValue &value, const QString &path)
{
    if (value.isNull())
        throw JsonDecodeError(Kind::ValueNotFound, path);
    if (!value.isString())
        mismatch(path, QStringLiteral("string"), value);
    return value.toString();
}

// Runs every check in parseDocument first. A valid document whose top is an array is then a
// TypeMismatch with an empty path.
QJsonObject StrictJson::parseObject(const QByteArray &body)
{
    const QJsonDocument document = parseDocument(body);
    if (!document.isObject())
        throw JsonDecodeError(Kind::TypeMismatch, {}, QStringLiteral("expected an object"));
    return document.object();
}

// The counterpart of parseObject: an object at the top is a TypeMismatch.
QJsonArray StrictJson::parseArray(const QByteArray &body)
{
    const QJsonDocument document = parseDocument(body);
    if (!document.isArray())
        throw JsonDecodeError(Kind::TypeMismatch, {}, QStringLiteral("expected an array"));
    return document.array();
}

// Answers without throwing, and only whether the text is JSON: inexact numbers pass, while
// malformed numbers and bad strings do not.
bool StrictJson::isWellFormed(const QByteArray &body)
{
    // Qt's reader takes "1." and ".5"; a number that it would merely misread is still JSON.
    const std::variant<QByteArray, JsonNumbers::Fault> checked = JsonNumbers::withExactIntegers(body);
    const auto *fault = std::get_if<JsonNumbers::Fault>(&checked);
    if ((fault && fault->problem == JsonNumbers::Fault::Problem::malformed) || stringFault(body))
        return false;
    // QJsonDocument only takes objects and arrays at the top; wrapping the text in an
    // array lets scalars such as `true` through, and a second element shows up as size 2.
    QJsonParseError error;
    // "true" becomes "[true\n]", one element, and passes; "1,2" becomes two elements and fails. A
    // byte-order mark at the start of body is no longer at the start of the text, so parseJsonText
    // escapes it outside any string, and it is refused.
    const QJsonDocument document = parseJsonText(QByteArray("[") + body + QByteArray("\n]"), &error);
    return error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1;
}

// Written compact, without line breaks or indentation.
QByteArray StrictJson::encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace ondrel
