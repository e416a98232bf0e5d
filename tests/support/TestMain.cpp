// SPDX-License-Identifier: MIT
// Runs every registered test class of this executable. "-class Name" runs one class;
// all other arguments go to QTest (for example a test function name).
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

#ifdef ONDREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstring>
#include <vector>

#include "support/TestRegistry.h"

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale::c());
    TestApplication app(argc, argv);

    const char *onlyClass = nullptr;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "-class") == 0 && i + 1 < argc) {
            onlyClass = argv[++i];
            continue;
        }
        args.push_back(argv[i]);
    }

    int failures = 0;
    for (const auto &entry : ondrel::test::TestRegistry::instance().entries()) {
        if (onlyClass && std::strcmp(onlyClass, entry.name) != 0)
            continue;
        const std::unique_ptr<QObject> test = entry.create();
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
