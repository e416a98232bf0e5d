// SPDX-License-Identifier: MIT
// A fingerprint's "match" pattern and the page or banner it searches (input: the pattern, a
// zero byte, the received bytes). The bytes become text only when they are UTF-8 throughout.
// Whatever the pattern, the search must give its answer by its time bound and its worker must
// stop soon after; a pattern of plain letters must find exactly the texts that contain it.
// Time is counted as processor time: on a busy machine a thread may wait for a processor for
// a second, but a search that runs on past its bound keeps one busy. A wait that never ends
// is left to libFuzzer's -timeout.
#include <QCoreApplication>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <thread>

#include <time.h>

#include "presence/probes/Pattern.h"
#include "presence/probes/PatternSearchPool.h"
#include "presence/probes/Utf8Text.h"
#include "support/FuzzCheck.h"
#include "support/ReferenceUtf8.h"

using namespace ondrel;
using namespace ondrel::fuzz;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kBound = 20ms;
// Far beyond the bound: only a search that ignores its bound, or a worker that never
// looks at its stop, uses this much processor time, also under the sanitizers.
constexpr std::chrono::milliseconds kGenerous = 3000ms;

/// Processor time of all threads of the process.
std::chrono::milliseconds processorTime()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

bool isPlainText(const QString &pattern)
{
    for (const QChar c : pattern) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u' ')
            return false;
    }
    return !pattern.isEmpty();
}

PatternSearchPool &pool()
{
    static PatternSearchPool instance;
    return instance;
}

// What a probe makes of the bytes it received; checked against the UTF-8 of RFC 3629.
QString receivedText(const QByteArray &bytes)
{
    const std::optional<QString> text = decodeUtf8Strictly(bytes);
    check(text.has_value() == isWellFormedUtf8(bytes),
        text ? "bytes that are not UTF-8 were decoded" : "UTF-8 was refused",
        QString::fromLatin1(bytes.toHex()));
    if (!text)
        return QString::fromUtf8(bytes); // still worth a search: its replacement characters
    const QByteArray withoutMark = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    check(
        text->toUtf8() == withoutMark, "UTF-8 was decoded to other text", QString::fromLatin1(bytes.toHex()));
    return *text;
}

// Polled rather than QThreadPool::waitForDone, which ends the pool's threads as well.
void waitForWorkers()
{
    while (pool().threads()->activeThreadCount() > 0)
        std::this_thread::sleep_for(100us);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    silenceMessages();
    new QCoreApplication(*argc, *argv); // the searches wait on the event loop; kept to the end
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = bytesOf(data, size);
    const qsizetype split = input.indexOf('\0');
    const QString patternText = QString::fromUtf8(split < 0 ? input : input.first(split));
    const QString text = split < 0 ? QString() : receivedText(input.sliced(split + 1));

    std::chrono::milliseconds start = processorTime();
    const Pattern pattern(patternText);
    check(processorTime() - start < kGenerous, "compiling a pattern took too long", patternText);
    if (!pattern.isValid())
        return 0;

    start = processorTime();
    const PatternSearchResult result = QCoro::waitFor(pattern.search(text, pool(), kBound));
    check(processorTime() - start < kGenerous, "a search did not answer by its bound", patternText);
    check(result.found.has_value() == result.failure.isEmpty(), "a search must decide or say why it did not",
        result.failure);
    waitForWorkers();
    check(processorTime() - start < kGenerous, "a search went on long after its bound", patternText);

    if (isPlainText(patternText) && result.found)
        check(*result.found == text.contains(patternText), "a plain-text pattern searched otherwise",
            patternText);
    return 0;
}
