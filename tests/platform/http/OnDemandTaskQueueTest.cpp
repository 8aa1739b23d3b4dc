// The HTTP server's on-demand task queue: no worker before the first connection, one more only
// when every started one is busy, never more than the bound (further tasks wait in order), and a
// shutdown that still serves what was queued; and the library's own server run on it.
#include "platform/http/OnDemandTaskQueue.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::platform::http {
namespace {

// Tasks that stay busy until released.
class THeldTasks {
public:
    std::function<void()> Task(int AId)
    {
        return [this, AId]() {
            std::unique_lock lock(FLock);
            FStarted.push_back(AId);
            FChanged.notify_all();
            FChanged.wait(lock, [this]() { return FReleased; });
        };
    }
    void Release()
    {
        const std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }
    // Waits until ACount tasks have started (at most 5 s); the ids in the order they started.
    std::vector<int> WaitForStarted(std::size_t ACount)
    {
        std::unique_lock lock(FLock);
        FChanged.wait_for(lock, std::chrono::seconds(5), [&]() { return FStarted.size() >= ACount; });
        return FStarted;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<int> FStarted;
    bool FReleased = false;
};

TEST(TOnDemandTaskQueue, StartsAWorkerOnlyWhenEveryStartedOneIsBusy)
{
    TOnDemandTaskQueue queue(8);
    EXPECT_EQ(queue.Workers(), 0u);
    // One task after another: the first worker serves them all.
    for (int i = 0; i < 5; ++i) {
        std::atomic<bool> ran{false};
        queue.enqueue([&ran]() { ran = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ran && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ran) << i;
        // The worker is back waiting before the next task comes.
        while (queue.IdleWorkers() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(queue.IdleWorkers(), 1u) << i;
    }
    EXPECT_EQ(queue.Workers(), 1u);

    // Three busy at once: three workers.
    THeldTasks held;
    for (int i = 0; i < 3; ++i)
        queue.enqueue(held.Task(i));
    EXPECT_EQ(held.WaitForStarted(3).size(), 3u);
    EXPECT_EQ(queue.Workers(), 3u);
    held.Release();
    queue.shutdown();
}

TEST(TOnDemandTaskQueue, FurtherTasksWaitInOrderAtTheBoundAndAShutdownStillServesThem)
{
    TOnDemandTaskQueue queue(2);
    THeldTasks held;
    for (int i = 0; i < 5; ++i)
        queue.enqueue(held.Task(i));
    EXPECT_EQ(held.WaitForStarted(2).size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(held.WaitForStarted(2).size(), 2u) << "a task ran past the bound";
    EXPECT_EQ(queue.Workers(), 2u);
    std::thread stopping([&queue]() { queue.shutdown(); });
    held.Release();
    stopping.join();
    const std::vector<int> started = held.WaitForStarted(5);
    ASSERT_EQ(started.size(), 5u);
    // The queue hands them out in order, but two workers record their starts in their own time.
    std::vector<int> later(started.begin() + 2, started.end());
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<int>{2, 3, 4}));
}

TEST(TOnDemandTaskQueue, TheLibrarysServerServesOnItWithoutItsWholePool)
{
    httplib::Server server;
    // Made on the listening thread, after the server already reports that it runs.
    std::atomic<TOnDemandTaskQueue*> queue{nullptr};
    server.new_task_queue = [&queue]() {
        auto* made = new TOnDemandTaskQueue(4);
        queue = made;
        return made;
    };
    server.Get("/", [](const httplib::Request&, httplib::Response& AResponse) { AResponse.set_content("ok", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&server]() { server.listen_after_bind(); });
    // Stopped and joined on every way out, a failed assertion's too.
    struct TStopper {
        httplib::Server& Server;
        std::thread& Thread;
        ~TStopper()
        {
            Server.stop();
            Thread.join();
        }
    } stopper{server, listening};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!server.is_running() || queue == nullptr) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.is_running());
    ASSERT_NE(queue.load(), nullptr);
    EXPECT_EQ(queue.load()->Workers(), 0u);
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        for (int i = 0; i < 3; ++i) {
            const httplib::Result result = client.Get("/");
            ASSERT_TRUE(result) << i;
            EXPECT_EQ(result->body, "ok");
        }
        EXPECT_EQ(queue.load()->Workers(), 1u);
    }
}

} // namespace
} // namespace velmora::platform::http
