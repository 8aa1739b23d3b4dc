// SIGTERM and SIGINT as an event of the user-interface thread: while a notifier exists, either
// signal calls its handler from the event loop (the signal handler itself only writes one byte
// to a pipe), so that the program can close as its Exit does instead of ending on the spot.
// One notifier at a time; create and destroy it on the user-interface thread. The destructor
// puts the signals' earlier dispositions back.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora::platform {

class TTerminationSignalNotifier : public QObject {
public:
    explicit TTerminationSignalNotifier(std::function<void(int ASignal)> AHandler);
    ~TTerminationSignalNotifier() override;
    TTerminationSignalNotifier(const TTerminationSignalNotifier&) = delete;
    TTerminationSignalNotifier& operator=(const TTerminationSignalNotifier&) = delete;

    // False when the pipe or the handlers could not be set up (the signals then act as before).
    bool Installed() const { return FInstalled; }

private:
    void Readable();

    std::function<void(int)> FHandler;
    std::unique_ptr<QSocketNotifier> FNotifier;
    bool FInstalled = false;
};

} // namespace velmora::platform
