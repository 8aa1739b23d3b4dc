// The registry of the sensor-adapter and current-clamp classes, filled from the stand-ins until
// the sensor-adapter library installs its own.
#include "families/usb/KVUSBSensorClasses.h"

#include "families/usb/standin/SensorClassesStandIn.h"

#include <utility>

namespace velmora::families::usb {

IKVUSBAdapterModule::~IKVUSBAdapterModule() = default;

IKVUSBClampModule::~IKVUSBClampModule() = default;

IKVUSBTedsTestDevice::~IKVUSBTedsTestDevice() = default;

namespace {

TKVUSBSensorClasses& InstalledSensorClasses()
{
    static TKVUSBSensorClasses installed = StandInSensorClasses();
    return installed;
}

template <class TEntry>
void FillSensorClassEntry(TEntry& AEntry, TEntry AStandIn)
{
    if (!AEntry)
        AEntry = std::move(AStandIn);
}

} // namespace

void SetKVUSBSensorClasses(TKVUSBSensorClasses AClasses)
{
    TKVUSBSensorClasses standIn = StandInSensorClasses();
    FillSensorClassEntry(AClasses.TEDSTestDevice, std::move(standIn.TEDSTestDevice));
    FillSensorClassEntry(AClasses.CurrentClampTestDevice, std::move(standIn.CurrentClampTestDevice));
    for (std::size_t i = 0; i < AClasses.AdapterModules.size(); ++i)
        FillSensorClassEntry(AClasses.AdapterModules[i], std::move(standIn.AdapterModules[i]));
    if (!AClasses.HighCurrentClamp.Create)
        AClasses.HighCurrentClamp = std::move(standIn.HighCurrentClamp);
    FillSensorClassEntry(AClasses.GetCurrentClampList, std::move(standIn.GetCurrentClampList));
    FillSensorClassEntry(AClasses.ClampDataName, std::move(standIn.ClampDataName));
    InstalledSensorClasses() = std::move(AClasses);
}

void ResetKVUSBSensorClasses() { InstalledSensorClasses() = StandInSensorClasses(); }

const TKVUSBSensorClasses& KVUSBSensorClasses() { return InstalledSensorClasses(); }

} // namespace velmora::families::usb
