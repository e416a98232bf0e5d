// SPDX-License-Identifier: MIT
#include <QTest>

#include "support/TestRegistry.h"
#include "wire/JsonArrayMember.h"

using namespace ondrel;

// Checks how JsonArrayMember::split cuts a named array member out of an object's text.
class JsonArrayMemberTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the split finds, and the texts it leaves to a whole reading ("none").
    void split_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("found"); // the rest, then each element after " | "

        // The rest keeps every other member byte for byte, with the array left as "[]". A "]"
        // inside the string "x]" does not end the array, and arrays nested in an element stay
        // inside it.
        QTest::newRow("elements") << QByteArray("{\"v\":1,\"a\":[{\"b\":[1,2]},\"x]\",3],\"w\":[4]}")
                                  << QByteArray("{\"v\":1,\"a\":[],\"w\":[4]} | {\"b\":[1,2]} | \"x]\" | 3");
        // The byte-order mark, CR LF and tabs outside the array stay in the rest. White space
        // inside the array is left out of both the rest and the elements, but white space inside
        // an element, as in "[ ]", is kept.
        QTest::newRow("spaces kept out") << QByteArray("\xEF\xBB\xBF\r\n{ \"a\" :\t[ {}\n ,\r\n[ ] ] }")
                                         << QByteArray("\xEF\xBB\xBF\r\n{ \"a\" :\t[] } | {} | [ ]");
        QTest::newRow("empty") << QByteArray("{\"a\":[ ]}") << QByteArray("{\"a\":[]}");
        // Escaped quotes and backslashes inside strings do not end the strings, so the "a":[
        // inside the string value of "s" is not taken for the member.
        QTest::newRow("escapes in strings")
            << QByteArray("{\"s\":\"\\\"a\\\":[\",\"a\":[\"\\\\\",{\"k\":\"\\\"]\"}]}")
            << QByteArray("{\"s\":\"\\\"a\\\":[\",\"a\":[]} | \"\\\\\" | {\"k\":\"\\\"]\"}");
        // Only a member of the outer object counts; the "a" nested inside "o" is left where it is.
        QTest::newRow("same key nested")
            << QByteArray("{\"o\":{\"a\":[1]},\"a\":[2]}") << QByteArray("{\"o\":{\"a\":[1]},\"a\":[]} | 2");
        // A repeated key, a key spelled with an escape, a value that is not an array and malformed
        // array text all give no split.
        QTest::newRow("key twice") << QByteArray("{\"a\":1,\"a\":[2]}") << QByteArray("none");
        QTest::newRow("key with an escape") << QByteArray("{\"\\u0061\":[1]}") << QByteArray("none");
        QTest::newRow("not an array") << QByteArray("{\"a\":{\"b\":[1]}}") << QByteArray("none");
        QTest::newRow("no such key") << QByteArray("{\"b\":[1]}") << QByteArray("none");
        QTest::newRow("not an object") << QByteArray("[{\"a\":[1]}]") << QByteArray("none");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":[1,]}") << QByteArray("none");
        QTest::newRow("empty element") << QByteArray("{\"a\":[,1]}") << QByteArray("none");
        QTest::newRow("unterminated string") << QByteArray("{\"a\":[\"x]}") << QByteArray("none");
        QTest::newRow("unterminated array") << QByteArray("{\"a\":[1") << QByteArray("none");
    }

    void split()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, found);
        // The member named "a" is looked for in every row.
        const std::optional<JsonArrayMember> member = JsonArrayMember::split(json, "a");
        QByteArrayList parts;
        if (member) {
            parts.append(member->rest);
            for (const QByteArrayView element : member->elements)
                parts.append(element.toByteArray());
        }
        // Rows that expect no split must get an empty optional, never parts.
        QCOMPARE(member ? parts.join(" | ") : QByteArray("none"), found);
    }
};

ONDREL_TEST(JsonArrayMemberTest)
#include "tst_JsonArrayMember.moc"
