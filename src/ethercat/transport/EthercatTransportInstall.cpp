#include "ethercat/transport/EthercatTransportInstall.h"

#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"

#include "devices/layer/KVDaqRegister.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

namespace velmora::ethercat::transport {

void InstallEthercatTransport()
{
    devices::TKVDaqRegister::SetEtherCATInterfaceClass(
        devices::TKVDaqInterfaceClass::Of<TKVDaqEtherCATInterface>(QStringLiteral("TKVDaqEtherCATInterface")));
    devices::TUnitUnderTestFactory::SetUnitUnderTestClass(
        devices::ucsECAT, {QStringLiteral("TKVECATUnitUnderTest"), []() -> std::unique_ptr<devices::TUnitUnderTest> {
                               return devices::TUnitUnderTest::Create<TKVECATUnitUnderTest>();
                           }});
}

void UninstallEthercatTransport()
{
    devices::TKVDaqRegister::SetEtherCATInterfaceClass({});
    devices::TUnitUnderTestFactory::SetUnitUnderTestClass(devices::ucsECAT, {QStringLiteral("TKVECATUnitUnderTest"), {}});
}

} // namespace velmora::ethercat::transport
