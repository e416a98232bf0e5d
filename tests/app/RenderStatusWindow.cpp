// SPDX-License-Identifier: MIT
// Renders each tab of the status window, filled from fixture state, to PNG files:
//   QT_QPA_PLATFORM=offscreen render_status_window docs/screenshots
#include <QApplication>
#include <QTextStream>

#include "StatusWindowRenderer.h"
#include "ViewFixtures.h"
#include "ViewHarness.h"
#include "app/views/StatusWindow.h"

// Exactly one argument, the output folder, is required; any other count prints the usage and exits
// with status 2, apart from the status 1 of a failed write.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: render_status_window <folder>\n";
        return 2;
    }
    ondrel::test::ViewHarness harness;
    // These defaults show the agent as registered with serial monitoring on; they are written
    // before the window is built from the harness environment.
    harness.files.writeDefaults(
        { { QStringLiteral("agentID"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") },
            { QStringLiteral("isRegistered"), true }, { QStringLiteral("serialMonitoring"), true } });
    // Fixture times are offsets from the manual clock's now, so relative times in the pictures
    // come out the same on every run.
    ondrel::test::fixtures::fillShowcase(harness.state, harness.clock->now());
    ondrel::StatusWindow window(harness.environment());
    window.resize(window.sizeHint());
    const QStringList written = ondrel::test::renderTabs(window, QString::fromLocal8Bit(argv[1]));
    // An empty list means some tab's picture failed to save.
    if (written.isEmpty()) {
        err << "could not write the pictures\n";
        return 1;
    }
    QTextStream(stdout) << written.join(u'\n') << '\n';
    return 0;
}
