// SPDX-License-Identifier: MIT
// Times pattern searches over the largest page a web check accepts (1 MiB), and how soon
// runaway patterns end at a 2 s bound. Each search runs on the pattern pool and is awaited
// from the event loop, as the checks do.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "presence/probes/Pattern.h"
#include "presence/probes/PatternSearchPool.h"
#include "support/AwaitTask.h"
#include "support/RepeatedText.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::repeated;

namespace {

void time(PatternSearchPool &pool, const char *label, const QString &pattern, const QString &text)
{
    const Pattern compiled(pattern);
    QElapsedTimer timer;
    timer.start();
    const auto outcome = test::awaitTask(compiled.search(text, pool, 2s), 60s);
    const qint64 ms = timer.elapsed();
    QString result = QStringLiteral("did not finish");
    if (outcome->finished && outcome->value)
        result = outcome->value->found
            ? (*outcome->value->found ? QStringLiteral("found") : QStringLiteral("not found"))
            : outcome->value->failure;
    std::printf("%-48s %8lld ms  %s\n", label, static_cast<long long>(ms), qPrintable(result));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PatternSearchPool pool;
    const QString page = QString(1024 * 1024 - 7, u'a') + QStringLiteral("Welcome");
    const QString prose = repeated(QStringLiteral("fourth floor east wing "), 1024 * 1024);

    time(pool, "plain word, 1 MiB page", QStringLiteral("Welcome"), page);
    time(pool, "absent word, 1 MiB page", QStringLiteral("Goodbye"), page);
    time(pool, "(?s)(.)*Welcome, 1 MiB page", QStringLiteral("(?s)(.)*Welcome"), page);
    time(pool, "(?:\\w+\\s?)*floor 3, 4.6 K characters", QStringLiteral("(?:\\w+\\s?)*floor 3"),
        prose.left(4600));
    time(pool, "(?:\\w+\\s?)*floor 3, 1 MiB page", QStringLiteral("(?:\\w+\\s?)*floor 3"), prose);
    time(pool, ".*.*=, 300 K line", QStringLiteral(".*.*="), QString(300'000, u'x'));
    return 0;
}
