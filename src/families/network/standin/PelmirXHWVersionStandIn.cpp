// STAND-IN: the hardware-version change of an X-series module until the program's services
// install their configurator road. It commits the new version text through the device-info
// tool's "hwversion" key of the module and regenerates the device's description, so that the
// unit reports the new version once it reads the device again.
#include "families/network/PelmirXTestDevice.h"

#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"

namespace velmora::families::network {

namespace {

bool StandInChangeHWVersion(devices::TUnitUnderTest& AUnit, std::int32_t AModuleIndex, const QString& AVersion)
{
    auto* unit = dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(&AUnit);
    if (unit == nullptr || AModuleIndex < 0 || AModuleIndex > 0xFFFF)
        return false;
    velmora::network::TDeviceInfoTool& tool = unit->RTLinux().DeviceInfoTool();
    return tool.SetModuleHardwareVersion(static_cast<std::uint32_t>(AModuleIndex), AVersion) && tool.GenerateSystemXML();
}

TPelmirXHWVersionChanger& InstalledChanger()
{
    static TPelmirXHWVersionChanger changer = StandInChangeHWVersion;
    return changer;
}

} // namespace

void SetPelmirXHWVersionChanger(TPelmirXHWVersionChanger AChanger)
{
    InstalledChanger() = AChanger ? std::move(AChanger) : TPelmirXHWVersionChanger(StandInChangeHWVersion);
}

const TPelmirXHWVersionChanger& PelmirXHWVersionChanger() { return InstalledChanger(); }

} // namespace velmora::families::network
