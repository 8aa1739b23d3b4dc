#include "network/NetworkUnitInstall.h"

#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "network/KVRTUnitUnderTest.h"

namespace velmora::network {

void InstallNetworkUnitUnderTest()
{
    devices::TUnitUnderTestFactory::SetNetworkUnitUnderTestClass(
        {QStringLiteral("TKVRTUnitUnderTest"), [](const QString& AIPAddress) -> std::unique_ptr<devices::TUnitUnderTest> {
             auto unit = devices::TUnitUnderTest::Create<TKVRTUnitUnderTest>();
             unit->SetIPAddress(AIPAddress);
             return unit;
         }});
}

} // namespace velmora::network
