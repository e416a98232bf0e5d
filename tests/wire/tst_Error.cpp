// SPDX-License-Identifier: MIT
#include <QTest>

#include <stdexcept>

#include "support/TestRegistry.h"
#include "wire/Error.h"
#include "wire/JsonDecodeError.h"
#include "wire/JsonEncodeError.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

// Throws the value and captures it, so each row carries a live failure of that exact static type;
// thrown(42) holds an int, not an exception class.
std::exception_ptr thrown(const auto &value)
{
    try {
        throw value;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

// Lets std::exception_ptr serve as a QTest data column.
Q_DECLARE_METATYPE(std::exception_ptr)

class ErrorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describeAnyFailure_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("description");

        QTest::newRow("own error, not ASCII")
            << thrown(JsonEncodeError(u"no JSON form for “Größe” ✓"_s)) << u"no JSON form for “Größe” ✓"_s;
        QTest::newRow("own error with cases")
            << thrown(JsonDecodeError(JsonDecodeError::Kind::KeyNotFound, u"root.key"_s))
            << u"keyNotFound at root.key"_s;
        QTest::newRow("standard exception") << thrown(std::runtime_error("disk full")) << u"disk full"_s;
        // A thrown value that is not an exception class and an empty pointer both fall back to
        // "unknown error".
        QTest::newRow("not an exception class") << thrown(42) << u"unknown error"_s;
        QTest::newRow("no failure") << std::exception_ptr() << u"unknown error"_s;
    }

    // One call describes whatever was caught; what() carries the same text as UTF-8.
    void describeAnyFailure()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, description);

        QCOMPARE(describe(failure), description);
        // Only failures derived from std::exception reach the what() checks; an int lands in catch
        // (...), and the empty pointer is never rethrown because rethrowing a null exception_ptr
        // is undefined.
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()), description);
            QCOMPARE(describe(error), description);
        } catch (...) { }
    }

    // inspectFailure calls the function only when the failure holds the named type; another error
    // type of this code and an empty pointer both give the fallback "other".
    void inspectByType()
    {
        const std::exception_ptr decode
            = thrown(JsonDecodeError(JsonDecodeError::Kind::TypeMismatch, u"a"_s, u"a number"_s));
        const auto kindOf
            = [](const JsonDecodeError &error) { return JsonDecodeError::kindName(error.kind()); };
        QCOMPARE(inspectFailure<JsonDecodeError>(decode, kindOf, u"other"_s), u"typeMismatch"_s);
        QCOMPARE(
            inspectFailure<JsonDecodeError>(thrown(JsonEncodeError(u"x"_s)), kindOf, u"other"_s), u"other"_s);
        QCOMPARE(inspectFailure<JsonDecodeError>(std::exception_ptr(), kindOf, u"other"_s), u"other"_s);
    }
};

ONDREL_TEST(ErrorTest)
#include "tst_Error.moc"
