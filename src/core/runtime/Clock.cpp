#include "core/runtime/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velmora::core {

IClock::~IClock() = default;

namespace {

class TSteadyClock : public IClock {
public:
    std::int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        if (AMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
    }
};

std::mutex GClockLock;
std::shared_ptr<IClock> GClock;        // guarded by GClockLock
std::atomic<IClock*> GClockRaw{nullptr}; // lock-free read path

IClock& SteadyClock()
{
    // Never destroyed: a worker that still polls while the process exits keeps a clock to read.
    static TSteadyClock* const clock = new TSteadyClock;
    return *clock;
}

} // namespace

IClock& Clock()
{
    IClock* c = GClockRaw.load(std::memory_order_acquire);
    return c ? *c : SteadyClock();
}

std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> AClock)
{
    std::lock_guard<std::mutex> lock(GClockLock);
    std::shared_ptr<IClock> previous = std::move(GClock);
    GClock = std::move(AClock);
    GClockRaw.store(GClock.get(), std::memory_order_release);
    return previous;
}

} // namespace velmora::core
