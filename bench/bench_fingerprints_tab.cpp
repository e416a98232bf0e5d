// SPDX-License-Identifier: MIT
// Times how long the Fingerprints tab holds the event loop when it opens on a large
// fingerprint file: building, laying out and drawing the first screen.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_fingerprints_tab
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "app/views/FingerprintsView.h"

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
        std::printf("%5d fingerprints: built %6lld ms, laid out %6lld ms, first screen drawn %6lld ms\n",
            count, static_cast<long long>(built), static_cast<long long>(laidOut),
            static_cast<long long>(drawn));
    }
    return 0;
}
