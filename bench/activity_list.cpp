// The main window's activity list during a long interactive import: every
// activity line is followed by a turn of the event loop (the import lets
// events through after each source request). Prints, for N lines, the time
// of the window as it is (lines reach the list together at most every
// 100 ms) and of the same window showing each line at once, measured side
// by side in one run, and their ratio.
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_activity_list [lines]   (default 10000)
#include "ui/CommonUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <cstdio>
#include <cstdlib>

namespace {

qint64 Run(int lines, bool eachAtOnce)
{
    CommonUI window;
    window.resize(1000, 600);
    window.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        window.appendActivityLine(QStringLiteral("Wrote 01/10/2026 %1  FAC1:1101\tInflow\t12.5 L/s").arg(i));
        if (eachAtOnce)
            window.flushActivityLines();
        QApplication::processEvents();
    }
    window.flushActivityLines();
    QApplication::processEvents();
    return timer.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const qint64 coalesced = Run(lines, false);
    const qint64 atOnce = Run(lines, true);
    std::printf("RESULT activity list, %d lines: coalesced %lld ms, each line at once %lld ms, ratio %.1f\n",
        lines, static_cast<long long>(coalesced), static_cast<long long>(atOnce),
        coalesced > 0 ? static_cast<double>(atOnce) / static_cast<double>(coalesced) : 0.0);
    return 0;
}
