// The USB test-device factory as the engine's chain asks it: the single box and the rack of the
// device layer built into their test devices (labels, names, serial numbers and links of every
// module), the slot class by amplifier module type, the refusals (CAN-over-USB variant, a failed
// attach, ISO 17025 only in normal mode), and the TEDS and clamp roads over the sensor classes.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"

#include "families/usb/KVUSBSensorClasses.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenAOModules.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackAmplStation.h"
#include "families/usb/standin/SensorClassesStandIn.h"

#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
namespace station = velmora::platform::station;

// The single box of the device layer (device id 2) as the USB unit under test the device list
// gives the engine.
class TUSBFactoryBox {
public:
    TUSBFactoryBox()
    {
        amplifiers::InstallAmplifierBus();
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = "RUVARED2";
        identity.Serial = 0xD00000C45B01ULL;
        Device = Layer.AddDevice(1, identity);
        Controller = std::make_unique<devices::TKVDaqController>();
        Controller->DaqInterfaces().SetDisableAutodetection(true);
        Layer.Dispatcher.Pump();
        Controller->DaqInterfaces().SetDisableAutodetection(false);
        Controller->Rescan();
        Controller->Update();
        Slave = Controller->Slaves().empty() ? nullptr : Controller->Slaves().front();
        Unit = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
        Unit->SetInterfaceSlave(Slave);
        Unit->Connect();
    }
    ~TUSBFactoryBox()
    {
        Unit.reset();
        Controller.reset();
        Layer.Dispatcher.Pump();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    TUSBFactoryBox(const TUSBFactoryBox&) = delete;
    TUSBFactoryBox& operator=(const TUSBFactoryBox&) = delete;

    devices::devicetests::TDeviceLayerStation Layer;
    std::shared_ptr<station::TSimulatedUsbDevice> Device;
    std::unique_ptr<devices::TKVDaqController> Controller;
    devices::TKVDaqInterfaceSlave* Slave = nullptr;
    std::unique_ptr<amplifiers::TKVUSBUnitUnderTest> Unit;
};

// The factory in the chain's USB slot for the life of the case.
class KVUSBTestDeviceFactoryTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        InstallUSBTestDeviceFactory();
    }
    void TearDown() override
    {
        FRack.reset();
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        ResetKVUSBSensorClasses();
        ProcedureOptionsFixture::TearDown();
    }

    // A rack of the device layer with these plug-in modules (slot 8: the output module).
    amplifiers::TKVUSBUnitUnderTest& NewRack(const usbtests::TUSBRackAmplStation::TSetup& ASetup)
    {
        FRack.reset();
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(ASetup);
        FRack->Unit->Connect();
        return *FRack->Unit;
    }
    // The message of the exception the chain raises for AUnit, empty when it builds.
    static QString BuildFailure(devices::TUnitUnderTest& AUnit)
    {
        try {
            TTestDeviceFactory::CreateAndBuildTestDevice(&AUnit);
        } catch (const core::Exception& error) {
            return error.Message();
        }
        return QString();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- The single box

TEST_F(KVUSBTestDeviceFactoryTest, TheSingleBoxBecomesItsTestDeviceWithOneLinkedModule)
{
    TUSBFactoryBox box;
    ASSERT_NE(box.Slave, nullptr);
    box.Unit->SetDeviceIndex(3);
    ASSERT_EQ(box.Unit->UnitUnderTestType(), devices::ddtRI43);

    std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(box.Unit.get());
    auto* single = dynamic_cast<TMaro43TestDevice*>(device.get());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->InterfaceSlave(), box.Slave);
    EXPECT_EQ(single->UUT(), box.Unit.get());
    ASSERT_EQ(single->Modules().size(), 1u);
    auto* module = dynamic_cast<TMaro43Module*>(single->Modules().front().get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ShortIdx(), QStringLiteral("43"));
    EXPECT_EQ(module->LongIdx(), QStringLiteral("1"));
    EXPECT_EQ(module->DeviceIndex, 3);
    EXPECT_EQ(module->DeviceName(), box.Unit->DeviceName());
    EXPECT_EQ(module->ModuleName(), box.Slave->DeviceName());
    EXPECT_FALSE(module->ModuleName().isEmpty());
    EXPECT_EQ(module->DeviceSN(), box.Slave->DeviceSerialNumber());
    EXPECT_FALSE(module->DeviceSN().isEmpty());
    EXPECT_EQ(module->SystemSN(), box.Slave->DeviceSysSerialNumber());
    EXPECT_EQ(module->InterfaceSlave(), box.Slave);
    // The module index stays as the constructor left it.
    EXPECT_EQ(module->ModuleIndex(), TMaro43Module(box.Unit.get()).ModuleIndex());
}

// ---- Attach and the device class

TEST_F(KVUSBTestDeviceFactoryTest, AUnitWithoutItsSlaveIsNotPresentAndOtherUnitsAreNotTaken)
{
    TKVUSBTestDeviceFactory factory;
    // A USB unit whose slave is gone: the attach keeps no slave, the build raises and answers
    // "not present".
    auto orphan = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
    EXPECT_TRUE(TKVUSBTestDeviceFactory::CanBuild(*orphan));
    try {
        factory.CreateTestDevice(orphan.get());
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Device not present."));
    }
    EXPECT_EQ(factory.USBInterfaceSlave(), nullptr);
    TOrbenTestDevice someDevice(orphan.get());
    EXPECT_EQ(factory.BuildModules(someDevice), dbsDeviceNotPresent);
    EXPECT_EQ(BuildFailure(*orphan), QStringLiteral("Device not present."));

    // A unit of another transport: not taken, and an attach clears what an earlier one kept.
    TUSBFactoryBox box;
    ASSERT_TRUE(factory.AttachUnitUnderTest(box.Unit.get()));
    EXPECT_EQ(factory.USBInterfaceSlave(), box.Slave);
    auto other = devices::TUnitUnderTest::Create<proceduretests::TMarokinFakeUnit>(devices::ddtOrben, 2);
    EXPECT_FALSE(TKVUSBTestDeviceFactory::CanBuild(*other));
    EXPECT_FALSE(factory.AttachUnitUnderTest(other.get()));
    EXPECT_EQ(factory.USBUUT(), nullptr);
    EXPECT_EQ(factory.USBInterfaceSlave(), nullptr);
    EXPECT_EQ(factory.BuildModules(someDevice), dbsDeviceNotPresent);
    EXPECT_TRUE(someDevice.Modules().empty());
}

} // namespace
} // namespace velmora::families::usb
