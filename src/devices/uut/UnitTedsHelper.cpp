// The device layer's TEDS helper seam and its creation hook.
#include "devices/uut/UnitTedsHelper.h"

#include <mutex>

namespace velmora::devices {

namespace {

// A static inside the function is built at first use, so the lock and the factory exist even if a
// factory is installed during static initialization.
std::mutex& UnitTedsHelperFactoryLock()
{
    static std::mutex lock;
    return lock;
}

TUnitTedsHelperFactory& InstalledUnitTedsHelperFactory()
{
    static TUnitTedsHelperFactory factory;
    return factory;
}

// Without the amplifier library: a count of inputs, none of which has a TEDS.
class TUnitTedsHelperWithoutTeds final : public IUnitTedsHelper {
public:
    void SetDeviceTedsModule(TKVTEDSModule*) override {}
    std::int32_t Count() const override { return FCount; }
    // A negative count is stored as 0, so Count never answers less than zero.
    void SetCount(std::int32_t AValue) override { FCount = AValue < 0 ? 0 : AValue; }
    void ScanTeds() override {}
    void ClearTeds() override {}
    bool Found(std::int32_t) const override { return false; }
    teds::TTeds* Teds(std::int32_t) const override { return nullptr; }
    QString SerialNumber(std::int32_t) const override { return QString(); }

private:
    std::int32_t FCount = 0;
};

} // namespace

IUnitTedsHelper::~IUnitTedsHelper() = default;

void SetUnitTedsHelperFactory(TUnitTedsHelperFactory AFactory)
{
    std::lock_guard<std::mutex> lock(UnitTedsHelperFactoryLock());
    InstalledUnitTedsHelperFactory() = std::move(AFactory);
}

std::unique_ptr<IUnitTedsHelper> CreateUnitTedsHelper()
{
    TUnitTedsHelperFactory factory;
    {
        // The factory is copied under the lock and called after its release, so a factory that
        // installs another one does not block on this mutex.
        std::lock_guard<std::mutex> lock(UnitTedsHelperFactoryLock());
        factory = InstalledUnitTedsHelperFactory();
    }
    // An empty factory and one that returns nullptr both end at the fallback. The result is
    // therefore never null, which the unit relies on when it dereferences its helper unchecked.
    if (factory)
        if (std::unique_ptr<IUnitTedsHelper> helper = factory())
            return helper;
    return std::make_unique<TUnitTedsHelperWithoutTeds>();
}

} // namespace velmora::devices
