// The TEDS chips on the inputs of the station's amplifier modules, scanned through a device of the
// device layer: an accelerometer on slot 0, a charge calibration adapter on slot 1; and the unit
// the device layer builds for that device, whose own helper reads them.
#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "core/runtime/DateTime.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "platform/network/NetworkDeviceProbe.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "teds/Teds.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

// Both registrations outlive a single test, so they are made in the constructor and undone in the
// destructor, which also runs when a fatal assertion returns early. The tests declare the hook
// first. Locals are destroyed in reverse order, so the controllers and units are gone before the
// bus factory is emptied and the unit classes are reset.
struct TStationTedsHook {
    TStationTedsHook() { InstallAmplifierBus(); }
    ~TStationTedsHook()
    {
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
};

TEST(StationTeds, TheHelpersScanFindsTheSensorAndTheAdapterOnTheStationsModules)
{
    TStationTedsHook hook;
    {
        devices::devicetests::TDeviceLayerStation layer;
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = "RUVARED4";
        std::shared_ptr<platform::station::TSimulatedUsbDevice> device = layer.AddDevice(1, identity);
        platform::station::PlugStationAmplifierModules(device->Fpga().AmplBus());
        auto controller = std::make_unique<devices::TKVDaqController>();
        // Detection is held off while the dispatcher works through its queue, so the explicit
        // Rescan and Update below build the slave list at a known point.
        controller->DaqInterfaces().SetDisableAutodetection(true);
        layer.Dispatcher.Pump();
        controller->DaqInterfaces().SetDisableAutodetection(false);
        controller->Rescan();
        controller->Update();
        ASSERT_FALSE(controller->Slaves().empty());
        // The slave is borrowed from the controller. The unit and the helper live in the inner
        // block so that they are gone before controller.reset() runs.
        devices::TKVDaqInterfaceSlave* slave = controller->Slaves().front();
        {
            std::unique_ptr<TKVUSBUnitUnderTest> unit = devices::TUnitUnderTest::Create<TKVUSBUnitUnderTest>();
            unit->SetInterfaceSlave(slave);
            ASSERT_TRUE(unit->Connect());
            EXPECT_EQ(unit->Modules().GetModule(0)->ModuleType(), 1);
            EXPECT_EQ(unit->Modules().GetModule(1)->ModuleType(), 6);

            // The slave hands out its TEDS module through a more general type, while the helper
            // needs this library's class. A null result here would mean that another module had
            // been built.
            auto* tedsModule = dynamic_cast<TKVTEDSModule*>(slave->TEDSModule());
            ASSERT_NE(tedsModule, nullptr);
            TTedsHelper helper;
            helper.SetTedsModule(tedsModule);
            // Three channels cover indexes 0 to 2: the two plugged modules and one input without a
            // chip.
            helper.SetCount(3);
            helper.ScanTeds();
            EXPECT_FALSE(helper.Found(2)); // an empty slot

            // Teds() gives null for a channel that was not found, so this must be a fatal
            // assertion before the result is dereferenced.
            ASSERT_TRUE(helper.Found(0));
            teds::TTeds& sensor = *helper.Teds(0);
            ASSERT_TRUE(sensor.TemplateArray().Found());
            EXPECT_EQ(sensor.TemplateID(), 25);
            EXPECT_EQ(sensor.Header().ManufacturID(), 106);
            EXPECT_EQ(sensor.Header().ModelNumber(), 25);
            EXPECT_EQ(sensor.Header().SerialNr(), 240315);
            teds::TTemplate& accelerometer = *sensor.TemplateArray().Items(0);
            double sensitivity = 0;
            // One step of the coding at this value is about 0.0102 * 0.0003 = 3e-6. The tolerance
            // of 1e-12 therefore accepts this one code and rejects its neighbours.
            ASSERT_TRUE(accelerometer.GetRecordDouble("%Sens@Ref", sensitivity));
            // The grid point of 0.0102 in the standard's coding of the sensitivity (relative steps
            // of 1.0003 from 5e-7): code 33083.
            EXPECT_NEAR(sensitivity, 0.010201238180180946, 1e-12);
            QString date;
            // The record comes back as day.month.year text; the second test reads the same day as
            // a date through TedsCalDate.
            ASSERT_TRUE(accelerometer.GetRecordString("%CalDate", date));
            EXPECT_EQ(date, QStringLiteral("15.03.2024"));

            ASSERT_TRUE(helper.Found(1));
            std::uint8_t type = 0;
            ASSERT_TRUE(helper.GetIsChargeCalibrationAdapter(1, type));
            EXPECT_EQ(type, instruments::catRevision2);
            instruments::TChargeAdapterProps adapter;
            ASSERT_TRUE(helper.ReadChargeAdapterProps(1, adapter));
            EXPECT_EQ(adapter.SerialNumber(), QStringLiteral("CA-0001"));
            EXPECT_EQ(adapter.CapacitorValue(), 1.0);
            EXPECT_EQ(adapter.CertNumber(), QStringLiteral("CC-7"));
            EXPECT_EQ(adapter.CalDate(), core::EncodeDate(2024, 3, 15));
            EXPECT_EQ(adapter.CalPeriod(), 365);
        }
        // The controller goes before the last pump, so work queued by its teardown still runs
        // while the station exists.
        controller.reset();
        layer.Dispatcher.Pump();
    }
}

// The controller's probe of the default network addresses: nothing answers, and an address
// outside loopback fails the test.
class TStationTedsLoopbackTraffic : public platform::network::TNetworkTraffic {
public:
    // Returning false reports that no host answered. ADD_FAILURE is used because it only records
    // the failure; the fatal assertions return without a value and do not compile in a bool
    // method.
    bool Echo(const QHostAddress& AHost, std::int32_t) override
    {
        if (!platform::network::IsLoopbackAddress(AHost))
            ADD_FAILURE() << "a packet to " << AHost.toString().toStdString() << " would leave the machine";
        return false;
    }
};

TEST(StationTeds, TheDeviceLayerBuildsTheUSBUnitAndItsHelperHoldsTheTedsOfEachSensor)
{
    TStationTedsHook hook;
    devices::devicetests::TDeviceLayerStation layer;
    TStationTedsLoopbackTraffic traffic;
    platform::network::TStationNetworkDeviceProbe probe(traffic);
    // The probe replaces the default one for this scope. It is declared before the controllers, so
    // it is in place when they start and is removed only after they are gone.
    platform::network::TScopedNetworkDeviceProbe scopedProbe(probe);
    {
        devices::devicetests::TDeviceIdentity identity; // device id 4
        std::shared_ptr<platform::station::TSimulatedUsbDevice> device = layer.AddDevice(1, identity);
        platform::station::PlugStationAmplifierModules(device->Fpga().AmplBus());
        // The DAQ controller is declared before the unit controller and is therefore destroyed
        // after it, which keeps the slaves alive while the units still refer to them.
        devices::TKVDaqControllerInstance daq;
        devices::TUnitUnderTestController controller;
        daq.Controller().DaqInterfaces().SetDisableAutodetection(true);
        layer.Dispatcher.Pump();
        daq.Controller().DaqInterfaces().SetDisableAutodetection(false);
        controller.Rescan();
        ASSERT_EQ(controller.UUTList().Count(), 1);
        auto* unit = dynamic_cast<TKVUSBUnitUnderTest*>(controller.UUTList().Items(0));
        ASSERT_NE(unit, nullptr) << "the factory's USB slot holds this library's unit";
        EXPECT_EQ(unit->DeviceId(), 4);
        TTedsHelper* helper = TedsHelperOf(*unit);
        ASSERT_NE(helper, nullptr) << "the unit carries this library's TEDS helper";

        // The test gives this helper neither a module nor a count. After ReadTEDS it holds the
        // slave's module and eight channels, so the checks below depend on this call.
        unit->ReadTEDS();
        EXPECT_EQ(helper->TedsModule(), unit->InterfaceSlave()->TEDSModule());
        ASSERT_EQ(helper->Count(), 8);
        for (std::int32_t i = 2; i < 8; ++i)
            EXPECT_FALSE(helper->Found(i)) << "input " << i << " has no chip";

        ASSERT_TRUE(helper->Found(0));
        teds::TTeds& sensor = *helper->Teds(0);
        EXPECT_EQ(sensor.TemplateID(), 25);
        EXPECT_EQ(sensor.Header().ModelNumber(), 25);
        // For the sensor this is the header's number as text. For the adapter on input 1 it is the
        // text CA-0001, which a numeric header field could not hold.
        EXPECT_EQ(helper->SerialNumber(0), QStringLiteral("240315"));
        // The text joins the model number, the version letter and the version number: model 25,
        // letter A, version 1 give 25-A-1.
        EXPECT_EQ(TedsVersionText(sensor), QStringLiteral("25-A-1"));
        EXPECT_EQ(TedsCalDate(sensor), core::EncodeDate(2024, 3, 15));
        // No adapter type matches a sensor's own TEDS.
        EXPECT_EQ(TedsAdapterModelName(sensor), QStringLiteral("JWQ-NOT-FOUND"));

        ASSERT_TRUE(helper->Found(1));
        teds::TTeds& adapter = *helper->Teds(1);
        EXPECT_EQ(adapter.TemplateID(), 9);
        EXPECT_EQ(helper->SerialNumber(1), QStringLiteral("CA-0001"));
        EXPECT_EQ(TedsAdapterModelName(adapter), QStringLiteral("QRN-PEL-ADAPTER"));
        EXPECT_EQ(TedsVersionText(adapter), QStringLiteral("2-A-1"));
        EXPECT_EQ(TedsCalDate(adapter), core::EncodeDate(2024, 3, 15));
        instruments::TChargeAdapterProps props;
        ASSERT_TRUE(helper->ReadChargeAdapterProps(1, props));
        EXPECT_EQ(props.CertNumber(), QStringLiteral("CC-7"));
        // The adapter sits on a low-voltage amplifier, which calibrates no charge adapter.
        EXPECT_FALSE(unit->SupportsKVICalibration(unit, 1, &adapter));
    }
    // By now the block has destroyed both controllers; the pump handles what they left in the
    // queue before the station itself goes.
    layer.Dispatcher.Pump();
}

} // namespace
} // namespace velmora::amplifiers
