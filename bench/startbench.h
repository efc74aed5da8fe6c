#pragma once

#include <QSize>
#include <QString>

#include <string>
#include <vector>

#include "bench/figures.h"

namespace bench {

// The benchmark's two helper programs, which end after their first paint.
struct StartPrograms {
    std::string updater;  // the program's own main(), unchanged
    std::string peer;     // korvel-bench-peer, for the windows it is measured against
};

// What one started program reported at its first paint.
struct FirstPaint {
    double seconds = 0;  // from just before the spawn to the end of the first paint
    double peakKiB = 0;  // VmHWM at that moment
    QSize size;
    QString font;
};

// Starts the program as a user does, in this process's working directory,
// and waits for its first paint.
FirstPaint startUpdater(const StartPrograms& programs);

// Whole processes from spawn to first paint, and their peak memory: the
// program against an ordinary Qt Widgets form and against a bare widget
// that paints the window's picture, both at the program's size and font.
std::vector<Figure> measureProcessStart(const StartPrograms& programs);

}  // namespace bench
