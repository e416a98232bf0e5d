// SPDX-License-Identifier: MIT
// Times how long the Fingerprints tab holds the event loop when it opens on a large
// fingerprint file: building, laying out and drawing the first screen, then paging through it.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_fingerprints_tab
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <QScrollBar>

#include <algorithm>

#include <cstdio>

#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "app/views/FingerprintsView.h"
#include "app/views/LazyColumn.h"
#include "app/views/LazyColumn.h"

using namespace ondrel;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (const int count : { 100, 1000, 5000 }) {
        test::ViewHarness harness;
        harness.state.setFingerprintFile(test::fixtures::largeFile(count));
        FingerprintsView view(harness.environment());
        view.resize(620, 520);

        QElapsedTimer timer;
        timer.start();
        view.show();
        const qint64 built = timer.elapsed();
        QCoreApplication::processEvents();
        const qint64 laidOut = timer.elapsed();
        view.grab();
        const qint64 drawn = timer.elapsed();

        // Paging through the whole list: the longest any one page holds the loop.
        QScrollBar *bar = view.sections()->verticalScrollBar();
        qint64 slowestPage = 0;
        for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
            timer.restart();
            bar->setValue(value);
            view.grab();
            slowestPage = std::max(slowestPage, timer.elapsed());
        }
        std::printf("%5d fingerprints: built %4lld ms, laid out %4lld ms, first screen drawn %4lld ms, "
                    "slowest page %4lld ms\n",
            count, static_cast<long long>(built), static_cast<long long>(laidOut),
            static_cast<long long>(drawn), static_cast<long long>(slowestPage));
    }
    return 0;
}
