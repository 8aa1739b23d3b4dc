// The USB test device: the calibrator, test-board and DAQ-application actions around every group
// and every step of a test, the counter connection prompts and the 50 kHz pruning of the plan.
#include "families/usb/OrbenTestDeviceUnit.h"

namespace velmora::families::usb {

using procedure::TSingleTest;
using procedure::TTestGroupType;

void TKVUSBTestDevice::BeforePrepareTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareTestGroupModules(AGroup);
}

void TKVUSBTestDevice::AfterPrepareTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareTestGroupModules(AGroup);
}

void TKVUSBTestDevice::AfterFinishTestGroupModules(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::AfterFinishTestGroupModules(AGroup);
}

void TKVUSBTestDevice::BeforePrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareCurrentTest(ATest, AStep);
}

void TKVUSBTestDevice::AfterPrepareCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPrepareCurrentTest(ATest, AStep);
}

void TKVUSBTestDevice::AfterPerformCurrentTest(TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPerformCurrentTest(ATest, AStep);
}

void TKVUSBTestDevice::InitEnabledModules() { TMarokinInterfaceSlaveTestDevice::InitEnabledModules(); }

} // namespace velmora::families::usb
