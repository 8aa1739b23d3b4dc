// The installed external acquisition, guarded by one lock.
#include "platform/station/daqapp/ExternalAcquisition.h"

#include <mutex>

namespace velmora::platform::station {

namespace {

std::mutex& ExternalAcquisitionLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared slot, so callers must hold ExternalAcquisitionLock for as
// long as they use it.
IExternalAcquisitionPtr& InstalledExternalAcquisition()
{
    static IExternalAcquisitionPtr installed;
    return installed;
}

} // namespace

IExternalAcquisition::~IExternalAcquisition() = default;

std::int64_t IExternalAcquisition::RetransmittedSamples(const QString&) { return 0; }

std::optional<std::int64_t> IExternalAcquisition::SamplingSinceNs() { return std::nullopt; }

IExternalAcquisitionPtr ExternalAcquisition()
{
    std::lock_guard lock(ExternalAcquisitionLock());
    // The pointer is copied under the lock, so the caller's object stays alive even if another is
    // installed meanwhile.
    return InstalledExternalAcquisition();
}

IExternalAcquisitionPtr InstallExternalAcquisition(IExternalAcquisitionPtr AAcquisition)
{
    std::lock_guard lock(ExternalAcquisitionLock());
    // Returning the old pointer means its last release, if it comes to that, happens in the caller
    // after the lock is gone.
    IExternalAcquisitionPtr previous = std::move(InstalledExternalAcquisition());
    InstalledExternalAcquisition() = std::move(AAcquisition);
    return previous;
}

} // namespace velmora::platform::station
