// SPDX-License-Identifier: MIT
#pragma once

#include <QTest>

// QVERIFY/QCOMPARE `return` from the enclosing function, which a coroutine cannot do.
// These record the failure and `co_return` instead; use them in Task<void> coroutines
// driven by awaitTask/awaitValue.

#define CO_VERIFY(cond)                              \
    do {                                             \
        if (!(cond)) {                               \
            QTest::qFail(#cond, __FILE__, __LINE__); \
            co_return;                               \
        }                                            \
    } while (false)

#define CO_COMPARE(actual, expected)                                                    \
    do {                                                                                \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) \
            co_return;                                                                  \
    } while (false)
