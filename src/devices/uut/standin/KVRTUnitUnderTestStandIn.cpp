// STAND-IN network unit under test (see the header).
#include "devices/uut/standin/KVRTUnitUnderTestStandIn.h"

#include "platform/network/NetworkDeviceProbe.h"

namespace velmora::devices {

TKVRTUnitUnderTest::TKVRTUnitUnderTest() = default;

TKVRTUnitUnderTest::~TKVRTUnitUnderTest() = default;

TUnitUnderTestPropertiesClass TKVRTUnitUnderTest::GetPropertiesClass() const
{
    return &PropertiesClassOf<TPlainUnitUnderTestProperties>;
}

QString TKVRTUnitUnderTest::DeviceName() { return FIPAddress; }
std::int32_t TKVRTUnitUnderTest::DeviceId() { return 0; }
QString TKVRTUnitUnderTest::SerialNumber() { return FIPAddress; }
QString TKVRTUnitUnderTest::SystemSerialNumber() { return QString(); }
QString TKVRTUnitUnderTest::HWVersion() { return QString(); }
QString TKVRTUnitUnderTest::FWVersion() { return QString(); }
core::TDateTime TKVRTUnitUnderTest::AdjustmentDate() { return 0.0; }
core::TDateTime TKVRTUnitUnderTest::CalibrationDate() { return 0.0; }
TUnitUnderTestType TKVRTUnitUnderTest::UnitUnderTestType() { return ddtRT; }
std::int32_t TKVRTUnitUnderTest::MaxModulesCount() { return 0; }

bool TKVRTUnitUnderTest::Connect()
{
    if (!FConnected && !FIPAddress.isEmpty()
        && platform::network::NetworkDeviceProbe().IsReachable(FIPAddress, PingTimeoutMs))
        FConnected = true;
    return FConnected;
}

void TKVRTUnitUnderTest::Disconnect()
{
    FConnected = false;
    TUnitUnderTest::Disconnect();
}

bool TKVRTUnitUnderTest::ListCalibrationData(QStringList&) { return false; }

bool TKVRTUnitUnderTest::IsReady() { return FConnected; }

} // namespace velmora::devices
