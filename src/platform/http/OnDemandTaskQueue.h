// The task queue of an HTTP library server that starts its worker threads as connections come,
// instead of the library's pool, which starts all of them (one fewer than the machine's cores, at
// least eight) when the server begins to listen. Each task serves one connection for as long as
// it lasts; at most AMaxWorkers run at once and further connections wait in order, as with the
// library's pool. A worker stays for later connections once started.
// Threads: enqueue from the server's listening thread; shutdown (which finishes the queued
// connections and joins the workers) from the same thread, as the library does when it stops.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::platform::http {

class TOnDemandTaskQueue final : public httplib::TaskQueue {
public:
    explicit TOnDemandTaskQueue(std::size_t AMaxWorkers = CPPHTTPLIB_THREAD_POOL_COUNT);
    ~TOnDemandTaskQueue() override;
    TOnDemandTaskQueue(const TOnDemandTaskQueue&) = delete;
    TOnDemandTaskQueue& operator=(const TOnDemandTaskQueue&) = delete;

    void enqueue(std::function<void()> ATask) override;
    void shutdown() override;

    // The workers started so far, and those of them waiting for a task.
    std::size_t Workers() const;
    std::size_t IdleWorkers() const;

private:
    void Work();

    const std::size_t FMaxWorkers;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FTasks; // guarded by FLock
    std::vector<std::thread> FWorkers;        // guarded by FLock
    std::size_t FIdle = 0;                    // guarded by FLock: workers waiting for a task
    bool FShutdown = false;                   // guarded by FLock
};

} // namespace velmora::platform::http
