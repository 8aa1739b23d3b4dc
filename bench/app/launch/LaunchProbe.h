// What a launched child reports to the launch benchmark: the moment (the monotonic clock, shared
// by all processes) its first window got its first paint event, and its resident size once it has
// served its events for a while after that. The program and the empty Qt Widgets window of the
// baseline report through the same probe.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace velmora::bench {

// How long the child serves after its first paint before its resident size is taken.
constexpr int LaunchIdleMs = 2000;

inline long long LaunchMonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline long LaunchResidentBytes()
{
    long resident = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                resident = std::atol(line + 6) * 1024;
        std::fclose(status);
    }
    return resident;
}

// Installed on the application: at the first paint of any widget it notes the moment, and
// LaunchIdleMs later it prints "<paint ns> <resident bytes>" and ends the process at once (the
// program writes nothing on the way out).
class TLaunchProbe : public QObject {
public:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Paint && FPaintNs < 0 && AWatched->isWidgetType()) {
            FPaintNs = LaunchMonotonicNs();
            QTimer::singleShot(LaunchIdleMs, this, [this]() {
                std::printf("%lld %ld\n", FPaintNs, LaunchResidentBytes());
                std::fflush(stdout);
                _exit(0);
            });
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    long long FPaintNs = -1;
};

} // namespace velmora::bench
