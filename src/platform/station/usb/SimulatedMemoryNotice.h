// Who hears of a change in a simulated device's memory: the station's memory folder keeps the
// device's file in step with it, the station's signal path follows the coefficients it holds.
// A memory tells its listeners after the change, outside its own lock, on the writer's thread.
// Threads: any thread; the list has its own lock, and a listener runs without it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

template <typename... TArgs>
class TSimMemoryListeners {
public:
    using TListener = std::function<void(TArgs...)>;

    // The id that Remove takes.
    int Add(TListener AListener)
    {
        std::lock_guard<std::mutex> lock(FLock);
        const int id = FNextId++;
        FListeners.emplace(id, std::move(AListener));
        return id;
    }
    void Remove(int AId)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FListeners.erase(AId);
    }
    // Calls every listener in the order they were added.
    void Notify(TArgs... AArgs) const
    {
        std::vector<TListener> listeners;
        {
            std::lock_guard<std::mutex> lock(FLock);
            for (const auto& entry : FListeners)
                listeners.push_back(entry.second);
        }
        for (const TListener& listener : listeners)
            listener(AArgs...);
    }

private:
    mutable std::mutex FLock;
    std::map<int, TListener> FListeners;
    int FNextId = 1;
};

} // namespace velmora::platform::station
