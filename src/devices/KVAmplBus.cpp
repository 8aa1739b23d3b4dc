// The device layer's amplifier bus and its creation hook.
#include "devices/KVAmplBus.h"

#include <mutex>

namespace velmora::devices {

namespace {

std::mutex& AmplBusFactoryLock()
{
    static std::mutex lock;
    return lock;
}

TAmplBusFactory& InstalledAmplBusFactory()
{
    static TAmplBusFactory factory;
    return factory;
}

} // namespace

TKVAmplBus::TKVAmplBus() = default;

TKVAmplBus::~TKVAmplBus() = default;

bool TKVAmplBus::SupportsAmplifiers()
{
    return false;
}

std::int32_t TKVAmplBus::InitConnection()
{
    return 0;
}

int TKVAmplBus::AmplifierEntryCount() const
{
    return 0;
}

void SetAmplBusFactory(TAmplBusFactory AFactory)
{
    std::lock_guard<std::mutex> lock(AmplBusFactoryLock());
    InstalledAmplBusFactory() = std::move(AFactory);
}

std::unique_ptr<TKVAmplBus> CreateAmplBus()
{
    TAmplBusFactory factory;
    {
        std::lock_guard<std::mutex> lock(AmplBusFactoryLock());
        factory = InstalledAmplBusFactory();
    }
    if (factory)
        if (std::unique_ptr<TKVAmplBus> bus = factory())
            return bus;
    return std::make_unique<TKVAmplBus>();
}

} // namespace velmora::devices
