// The HTTP server's task queue whose workers start with the connections that need them.
#include "platform/http/OnDemandTaskQueue.h"

#include <algorithm>
#include <system_error>

namespace velmora::platform::http {

TOnDemandTaskQueue::TOnDemandTaskQueue(std::size_t AMaxWorkers) : FMaxWorkers(std::max<std::size_t>(1, AMaxWorkers)) {}

TOnDemandTaskQueue::~TOnDemandTaskQueue()
{
    shutdown();
}

void TOnDemandTaskQueue::enqueue(std::function<void()> ATask)
{
    {
        const std::lock_guard lock(FLock);
        FTasks.push_back(std::move(ATask));
        // A new worker only when no started one waits for this task and the bound allows.
        if (FIdle < FTasks.size() && FWorkers.size() < FMaxWorkers && !FShutdown) {
            try {
                FWorkers.emplace_back([this]() { Work(); });
            } catch (const std::system_error&) {
                // No thread to be had now: the task waits for a worker that is free.
            }
        }
    }
    FChanged.notify_one();
}

void TOnDemandTaskQueue::shutdown()
{
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(FLock);
        FShutdown = true;
        workers.swap(FWorkers);
    }
    FChanged.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

std::size_t TOnDemandTaskQueue::Workers() const
{
    const std::lock_guard lock(FLock);
    return FWorkers.size();
}

std::size_t TOnDemandTaskQueue::IdleWorkers() const
{
    const std::lock_guard lock(FLock);
    return FIdle;
}

void TOnDemandTaskQueue::Work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(FLock);
            ++FIdle;
            FChanged.wait(lock, [this]() { return !FTasks.empty() || FShutdown; });
            --FIdle;
            // Queued connections are still served after a shutdown, as by the library's pool.
            if (FTasks.empty())
                return;
            task = std::move(FTasks.front());
            FTasks.pop_front();
        }
        task();
    }
}

} // namespace velmora::platform::http
