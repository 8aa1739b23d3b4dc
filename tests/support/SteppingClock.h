// A test clock that moves only when slept on, by at least 1 ms per sleep, so that poll loops which
// only yield still reach their deadlines; the positive sleeps are recorded. Safe on several threads
// (a queue or connect thread and the test thread at once).
#pragma once

#include "core/runtime/Clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora::testsupport {

class TSteppingClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        FNow += AMilliseconds > 0 ? AMilliseconds : 1;
        if (AMilliseconds > 0) {
            FSlept += AMilliseconds;
            std::lock_guard<std::mutex> lock(FLock);
            FSleeps.push_back(AMilliseconds);
        }
    }
    std::int64_t Slept() const { return FSlept.load(); }
    std::vector<std::int64_t> Sleeps() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSleeps;
    }
    void ClearSleeps()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSleeps.clear();
    }

private:
    std::atomic<std::int64_t> FNow{1000};
    std::atomic<std::int64_t> FSlept{0};
    mutable std::mutex FLock;
    std::vector<std::int64_t> FSleeps;
};

} // namespace velmora::testsupport
