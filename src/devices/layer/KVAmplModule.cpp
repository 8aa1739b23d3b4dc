// The placeholder TEDS-memory module.
#include "devices/layer/KVAmplModule.h"

#include <mutex>

namespace velmora::devices {

TKVTEDSModule::TKVTEDSModule() = default;

TKVTEDSModule::~TKVTEDSModule() = default;

namespace {

std::mutex& TedsModuleFactoryLock()
{
    static std::mutex lock;
    return lock;
}

TTEDSModuleFactory& TedsModuleFactorySlot()
{
    static TTEDSModuleFactory factory;
    return factory;
}

} // namespace

void SetTEDSModuleFactory(TTEDSModuleFactory AFactory)
{
    std::lock_guard<std::mutex> lock(TedsModuleFactoryLock());
    TedsModuleFactorySlot() = std::move(AFactory);
}

std::unique_ptr<TKVTEDSModule> CreateTEDSModule()
{
    TTEDSModuleFactory factory;
    {
        std::lock_guard<std::mutex> lock(TedsModuleFactoryLock());
        factory = TedsModuleFactorySlot();
    }
    if (factory)
        return factory();
    return std::make_unique<TKVTEDSModule>();
}

} // namespace velmora::devices
