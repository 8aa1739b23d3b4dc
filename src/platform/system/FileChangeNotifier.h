// A wait that ends when a watched file is written to or cut short (inotify), when another thread
// wakes it, or when its time-out ends. The wake is a manual-reset event: it stays set until the
// waiter resets it. Without inotify (other systems, no watches left) only wakes and time-outs end a
// wait. Threads: one waiter thread calls Watch, Wait and ResetWake; Wake is callable from any thread.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::platform {

enum TFileChangeWait : std::uint8_t {
    fcwTimeout, // the time-out ended
    fcwWoken,   // the wake event is set (it wins over a change)
    fcwChanged, // the watched file changed; the changes seen so far are consumed
};

class TFileChangeNotifier {
public:
    TFileChangeNotifier();
    ~TFileChangeNotifier();
    TFileChangeNotifier(const TFileChangeNotifier&) = delete;
    TFileChangeNotifier& operator=(const TFileChangeNotifier&) = delete;

    // Watches AFileName in place of the file watched before; an empty name or a file that does
    // not exist watches nothing. False when a file exists but cannot be watched.
    bool Watch(const QString& AFileName);
    // Sets the wake event.
    void Wake();
    void ResetWake();
    // Waits at most ATimeoutMs milliseconds of real time (0: only looks).
    TFileChangeWait Wait(std::int64_t ATimeoutMs);

private:
    int FNotifyFd = -1;
    int FWatch = -1;
    int FWakeFd = -1;
};

} // namespace velmora::platform
